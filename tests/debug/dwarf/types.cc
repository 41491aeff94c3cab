// C++ variables for the check of variable descriptors against the
// compiler's own type records.
struct Base { int b; };
struct Derived : Base { double d; char tag; };
class Holder { public: int n; Derived items[2]; };
enum class Small : unsigned char { A, B };
enum class Wide : long long { X = -1, Y = 1 };
typedef Derived* DerivedPtr;
using Matrix = float[2][2];

int i = 1;
int& ir = i;
const int& cir = i;
Derived der;
Holder hold;
Small small;
Wide wide;
DerivedPtr dptr;
Matrix mat;
bool flag;
wchar_t wc;
char16_t c16;
char32_t c32;
Base* const* bpp;
