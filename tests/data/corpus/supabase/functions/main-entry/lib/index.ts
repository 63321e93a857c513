export const helper = () => "with a helper";
