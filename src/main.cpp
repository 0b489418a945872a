#include <clocale>
#include <cstdio>

int main() {
  std::setlocale(LC_CTYPE, "");
  std::puts("Halvory Tarnlow");
  return 0;
}
