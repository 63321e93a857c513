export const cors = "the function's own cors";
