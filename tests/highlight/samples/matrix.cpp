// Dense matrices with expression-free operations, LU decomposition and a tiny solver.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <iomanip>
#include <iostream>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// The do/while(0) wrapper makes the macro a single statement, so it can sit unbraced before an
// else.
#define MATRIX_CHECK(cond, msg)                  \
  do {                                           \
    if (!(cond)) throw std::invalid_argument(msg); \
  } while (0)

namespace linalg {

// Matrix accepts any built-in floating-point or integer element type, while the LU functions below
// take only floating point.
template <typename T>
concept Scalar = std::floating_point<T> || std::integral<T>;

template <Scalar T>
class Matrix {
 public:
  using value_type = T;
  using size_type = std::size_t;

  Matrix() = default;
  // Row-major storage of rows*cols elements, all set to fill.
  Matrix(size_type rows, size_type cols, T fill = T{}) : rows_(rows), cols_(cols), data_(rows * cols, fill) {}

  Matrix(std::initializer_list<std::initializer_list<T>> init) : rows_(init.size()) {
    // Columns come from the first row, and an empty list gives a 0x0 matrix.
    cols_ = rows_ ? init.begin()->size() : 0;
    data_.reserve(rows_ * cols_);
    for (const auto& row : init) {
      // Every row must have the first row's length, or std::invalid_argument is thrown.
      MATRIX_CHECK(row.size() == cols_, "ragged initializer");
      data_.insert(data_.end(), row.begin(), row.end());
    }
  }

  static Matrix identity(size_type n) {
    Matrix m(n, n);
    for (size_type i = 0; i < n; ++i) m(i, i) = T{1};
    return m;
  }

  [[nodiscard]] size_type rows() const noexcept { return rows_; }
  [[nodiscard]] size_type cols() const noexcept { return cols_; }
  [[nodiscard]] bool square() const noexcept { return rows_ == cols_; }

  // Row-major indexing with no bounds check: in a matrix with 3 columns, (1, 2) is element 1*3+2 =
  // 5.
  T& operator()(size_type r, size_type c) { return data_[r * cols_ + c]; }
  const T& operator()(size_type r, size_type c) const { return data_[r * cols_ + c]; }

  // The span points into data_, so it stays valid only while the matrix keeps its storage.
  std::span<T> row(size_type r) { return {data_.data() + r * cols_, cols_}; }
  std::span<const T> row(size_type r) const { return {data_.data() + r * cols_, cols_}; }

  Matrix& operator+=(const Matrix& other) {
    MATRIX_CHECK(rows_ == other.rows_ && cols_ == other.cols_, "shape mismatch in +=");
    // Adds element by element after the shape check, which guarantees other.data_ is as long as
    // data_.
    std::transform(data_.begin(), data_.end(), other.data_.begin(), data_.begin(), std::plus<>{});
    return *this;
  }

  Matrix& operator*=(T k) {
    for (auto& x : data_) x *= k;
    return *this;
  }

  // The left operand is taken by value, so the copy is changed and returned while the caller's
  // matrix stays as it was.
  friend Matrix operator+(Matrix a, const Matrix& b) { return a += b; }
  friend Matrix operator*(Matrix a, T k) { return a *= k; }

  friend Matrix operator*(const Matrix& a, const Matrix& b) {
    MATRIX_CHECK(a.cols_ == b.rows_, "shape mismatch in *");
    Matrix out(a.rows_, b.cols_);
    for (size_type i = 0; i < a.rows_; ++i)
      for (size_type k = 0; k < a.cols_; ++k) {
        const T aik = a(i, k);
        // out starts zero-filled, so a zero entry of a can skip its whole inner loop without
        // changing the result.
        if (aik == T{}) continue;
        for (size_type j = 0; j < b.cols_; ++j) out(i, j) += aik * b(k, j);
      }
    return out;
  }

  // Compares shape and every element exactly, which for floating point means no tolerance.
  bool operator==(const Matrix&) const = default;

  Matrix transposed() const {
    Matrix t(cols_, rows_);
    for (size_type i = 0; i < rows_; ++i)
      for (size_type j = 0; j < cols_; ++j) t(j, i) = (*this)(i, j);
    return t;
  }

 private:
  size_type rows_ = 0;
  size_type cols_ = 0;
  std::vector<T> data_;
};

template <std::floating_point T>
struct LU {
  // Strictly below the diagonal are L's multipliers, with L's unit diagonal implied; on and above
  // the diagonal is U.
  Matrix<T> lu;
  // perm[i] is the original row index that ended up at row i.
  std::vector<std::size_t> perm;
  // Flips with each row swap, giving the determinant's sign.
  int sign = 1;
};

// Doolittle with partial pivoting; nullopt for a singular matrix.
template <std::floating_point T>
std::optional<LU<T>> decompose(Matrix<T> a, T eps = static_cast<T>(1e-12)) {
  MATRIX_CHECK(a.square(), "LU needs a square matrix");
  const auto n = a.rows();
  LU<T> out{std::move(a), std::vector<std::size_t>(n), 1};
  for (std::size_t i = 0; i < n; ++i) out.perm[i] = i;
  auto& m = out.lu;
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t pivot = k;
    for (std::size_t i = k + 1; i < n; ++i)
      if (std::abs(m(i, k)) > std::abs(m(pivot, k))) pivot = i;
    // The largest magnitude in column k at or below row k is the pivot. If even that is below eps,
    // the matrix counts as singular.
    if (std::abs(m(pivot, k)) < eps) return std::nullopt;
    if (pivot != k) {
      // Whole rows are swapped, including the multipliers already stored left of column k, so L
      // stays consistent with perm.
      std::swap_ranges(m.row(k).begin(), m.row(k).end(), m.row(pivot).begin());
      std::swap(out.perm[k], out.perm[pivot]);
      out.sign = -out.sign;
    }
    for (std::size_t i = k + 1; i < n; ++i) {
      // The multiplier replaces the entry it eliminates, and then the rest of row i is reduced by
      // it.
      m(i, k) /= m(k, k);
      for (std::size_t j = k + 1; j < n; ++j) m(i, j) -= m(i, k) * m(k, j);
    }
  }
  return out;
}

template <std::floating_point T>
std::vector<T> solve(const LU<T>& f, const std::vector<T>& b) {
  const auto n = f.lu.rows();
  std::vector<T> x(n);
  // Forward substitution with the unit lower triangle, applied to b reordered by perm; b must have
  // n entries.
  for (std::size_t i = 0; i < n; ++i) {
    T sum = b[f.perm[i]];
    for (std::size_t j = 0; j < i; ++j) sum -= f.lu(i, j) * x[j];
    x[i] = sum;
  }
  // Back substitution from the last row. The i-- > 0 test runs i from n-1 down to 0 without
  // wrapping the unsigned index.
  for (std::size_t i = n; i-- > 0;) {
    T sum = x[i];
    for (std::size_t j = i + 1; j < n; ++j) sum -= f.lu(i, j) * x[j];
    x[i] = sum / f.lu(i, i);
  }
  return x;
}

template <std::floating_point T>
T determinant(const Matrix<T>& a) {
  // A matrix that decompose rejects as singular gets determinant 0. Otherwise the result is the
  // sign times the product of U's diagonal.
  auto f = decompose(a);
  if (!f) return T{0};
  T det = static_cast<T>(f->sign);
  for (std::size_t i = 0; i < a.rows(); ++i) det *= f->lu(i, i);
  return det;
}

template <Scalar T>
std::ostream& operator<<(std::ostream& os, const Matrix<T>& m) {
  for (std::size_t i = 0; i < m.rows(); ++i) {
    // The first row opens with [ and later rows with a space. The last row closes with ], and the
    // others end with a newline.
    os << (i == 0 ? "[" : " ");
    for (std::size_t j = 0; j < m.cols(); ++j) os << std::setw(9) << std::setprecision(4) << m(i, j);
    os << (i + 1 == m.rows() ? " ]" : "\n");
  }
  return os;
}

}  // namespace linalg

namespace {

struct Timer {
  const char* label;
  // Logs when the object leaves scope, so main's early returns and the exception path also print
  // it.
  ~Timer() { std::clog << label << " done\n"; }
};

enum class Mode : unsigned char { Solve, Det, Both };

Mode parse_mode(const std::string& s) {
  if (s == "solve") return Mode::Solve;
  if (s == "det") return Mode::Det;
  // Any unrecognized word falls back to Both.
  return Mode::Both;
}

}  // namespace

int main(int argc, char** argv) {
  using linalg::Matrix;
  Timer t{"main"};
  const Mode mode = argc > 1 ? parse_mode(argv[1]) : Mode::Both;
  Matrix<double> a{{4, -2, 1}, {-2, 4, -2}, {1, -2, 4}};
  const std::vector<double> b{11.0, -16.0, 17.0};
  try {
    // Solving runs for Solve and Both, and the determinant below runs for Det and Both.
    if (mode != Mode::Det) {
      auto f = linalg::decompose(a);
      if (!f) {
        std::cerr << "singular\n";
        return 1;
      }
      const auto x = linalg::solve(*f, b);
      for (double v : x) std::cout << v << ' ';
      std::cout << '\n';
    }
    if (mode != Mode::Solve) std::cout << "det = " << linalg::determinant(a) << "\n";
    auto id = Matrix<double>::identity(3);
    // Multiplying by the identity must give a back exactly; this check vanishes under NDEBUG.
    assert(a * id == a);
    std::cout << (a + id * 2.0).transposed() << std::endl;
    constexpr auto hex = 0x1Fu, bin = 0b1011u;
    static_assert(hex > bin, "literals");
    // With a.rows() equal to 3 and n captured as 3, lambda(1) yields 3*3 + 1 = 10.
    auto lambda = [&a, n = 3]<typename U>(U k) mutable noexcept -> U { return static_cast<U>(a.rows() * n) + k; };
    std::cout << lambda(1) << R"raw(a "raw" string)raw" << u8"text" << L'w' << '\n';
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << '\n';
    return 2;
  }
  return 0;
}
