/* A user library for the system library's tests: each function folds its arguments in
   order, so a call that passes them in another order gives another answer. */
#define FOLD(x) r = r * 31u + (unsigned)(x)
/* clang-format off */
int add(int a, int b) { return a + b; }
int order0(void) { return 7; }
int order1(int a) { unsigned r = 0; FOLD(a); return (int)r; }
int order2(int a, int b) { unsigned r = 0; FOLD(a); FOLD(b); return (int)r; }
int order3(int a, int b, int c) { unsigned r = 0; FOLD(a); FOLD(b); FOLD(c); return (int)r; }
int order4(int a, int b, int c, int d) { unsigned r = 0; FOLD(a); FOLD(b); FOLD(c); FOLD(d); return (int)r; }
int order5(int a, int b, int c, int d, int e) { unsigned r = 0; FOLD(a); FOLD(b); FOLD(c); FOLD(d); FOLD(e); return (int)r; }
int order6(int a, int b, int c, int d, int e, int f) {
    unsigned r = 0; FOLD(a); FOLD(b); FOLD(c); FOLD(d); FOLD(e); FOLD(f); return (int)r;
}
int order7(int a, int b, int c, int d, int e, int f, int g) {
    unsigned r = 0; FOLD(a); FOLD(b); FOLD(c); FOLD(d); FOLD(e); FOLD(f); FOLD(g); return (int)r;
}
int order8(int a, int b, int c, int d, int e, int f, int g, int h) {
    unsigned r = 0; FOLD(a); FOLD(b); FOLD(c); FOLD(d); FOLD(e); FOLD(f); FOLD(g); FOLD(h); return (int)r;
}
int order9(int a, int b, int c, int d, int e, int f, int g, int h, int i) {
    unsigned r = 0; FOLD(a); FOLD(b); FOLD(c); FOLD(d); FOLD(e); FOLD(f); FOLD(g); FOLD(h); FOLD(i); return (int)r;
}
int order10(int a, int b, int c, int d, int e, int f, int g, int h, int i, int j) {
    unsigned r = 0; FOLD(a); FOLD(b); FOLD(c); FOLD(d); FOLD(e); FOLD(f); FOLD(g); FOLD(h); FOLD(i); FOLD(j); return (int)r;
}
/* clang-format on */
