export const cors = "the project's cors";
