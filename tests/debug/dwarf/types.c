/* Variables of assorted type shapes, compiled with gcc -g -O0 for the check
   of variable descriptors against the compiler's own type records. */
#include <stddef.h>

struct point { int x, y; };
union number { int i; double d; char c[3]; };
enum color { RED, GREEN = 5, BLUE };
enum sign { NEG = -3, POS = 3 };
typedef int row_t[4];
typedef struct point *point_ptr;
typedef const volatile unsigned long cvul;
typedef row_t grid_t[3];
struct bits {
  unsigned a : 3;
  int b : 5;
  unsigned char c : 1;
  long long d : 40;
  short e;
};

char c1;
signed char c2;
unsigned char c3;
short s1;
unsigned short s2;
int i1;
unsigned int i2;
long l1;
unsigned long l2;
long long ll1;
unsigned long long ll2;
float f1;
double d1;
long double ld1;
_Bool b1;
int *ip;
const int *cip;
int *const icp = 0;
volatile int *const vicp = 0;
int **ipp;
int arr1[10];
int arr2[2][3];
int *parr[5];
int (*arrp)[7];
char str[16][2][3];
struct point pt;
struct point pts[4];
struct point *ptp;
union number num;
enum color col;
enum sign sg;
row_t row;
grid_t grid;
row_t *rowp;
row_t rows[5];
grid_t *grids[2];
point_ptr pp;
cvul cv;
const cvul *cvp;
struct bits bf;
int (*fp)(int, char);
void *vp;
const char *const names[3] = {0, 0, 0};
size_t sz;
