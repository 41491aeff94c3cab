// Line tables of ordinary C++ code: classes with inline members,
// templates, lambdas, namespaces, constructors and destructors.

namespace geo {

struct Point {
  int x, y;
  Point(int a, int b) : x(a), y(b) {}
  ~Point() { x = 0; }
  int norm1() const
  {
    int ax = x < 0 ? -x : x;
    int ay = y < 0 ? -y : y;
    return ax + ay;
  }
  int dot(const Point& o) const;
};

int Point::dot(const Point& o) const
{
  return x * o.x
       + y * o.y;
}

}  // namespace geo

template <typename T>
T biggest(const T* v, int n)
{
  // The first element is read before the loop, so n must be at least 1.
  T best = v[0];
  for (int i = 1; i < n; ++i)
    if (v[i] > best)
      best = v[i];
  return best;
}

static int apply(int (*f)(int), int v) { return f(v); }

int main(int argc, char**)
{
  geo::Point p(argc, -3), q(2, argc);
  int a[3] = {argc, 4, 1};
  double d[2] = {1.5, argc * 0.5};
  // With argc = 1 this is 4 + -1 = 3; the two maxima, 4 and 1.5 cut to 1, then bring s to 8.
  int s = p.norm1() + p.dot(q);
  s += biggest(a, 3) + int(biggest(d, 2));
  // The lambda copies s here, so later additions to s do not reach it.
  auto twice = [s](int v) {
    return v * 2 + s;
  };
  s += twice(argc);
  s += apply([](int v) { return v + 1; }, s);
  return s & 1;
}
