export const word = "entry";
