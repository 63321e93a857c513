// Writes the manual page of a program whose --help text (on standard input)
// is its whole documentation.
//
//   zolvi-instance --help | text-man zolvi-instance "SUMMARY" VERSION DATE > zolvi-instance.1

#include <iostream>
#include <iterator>
#include <string>

#include "roff.hpp"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: text-man NAME SUMMARY VERSION DATE < help-text\n";
    return 2;
  }
  const std::string name = argv[1];
  const std::string help{std::istreambuf_iterator<char>(std::cin), {}};
  if (help.empty()) {
    std::cerr << "text-man: no help text on standard input\n";
    return 1;
  }
  std::cout << packaging::roffTitle(name, argv[4], argv[3]) << ".SH NAME\n"
            << packaging::roffEscape(name) << " \\- " << packaging::roffLiteral(argv[2])
            << ".SH DESCRIPTION\n"
            << packaging::roffBlock(help) << ".SH SEE ALSO\n.BR zolvi (1)\n";
  return std::cout.good() ? 0 : 1;
}
