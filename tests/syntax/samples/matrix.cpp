// A small dense matrix with multiplication.
#include <cstddef>
#include <iostream>
#include <stdexcept>
#include <vector>

namespace linalg {

template <typename T>
class Matrix {
 public:
  // Elements are stored row after row in one vector, all starting at T{}.
  Matrix(std::size_t rows, std::size_t cols) : rows_(rows), cols_(cols), data_(rows * cols, T{}) {}

  // Element (r, c) lives at r * cols_ + c.
  T& operator()(std::size_t r, std::size_t c) { return data_[r * cols_ + c]; }
  const T& operator()(std::size_t r, std::size_t c) const { return data_[r * cols_ + c]; }

  [[nodiscard]] std::size_t rows() const noexcept { return rows_; }
  [[nodiscard]] std::size_t cols() const noexcept { return cols_; }

  Matrix operator*(const Matrix& other) const {
    // Multiplication needs this matrix's column count to equal the other's row count.
    if (cols_ != other.rows_) throw std::invalid_argument("shapes do not match");
    Matrix out(rows_, other.cols_);
    // Sums each product into out, whose elements start at T{}.
    for (std::size_t i = 0; i < rows_; ++i)
      for (std::size_t k = 0; k < cols_; ++k)
        for (std::size_t j = 0; j < other.cols_; ++j) out(i, j) += (*this)(i, k) * other(k, j);
    return out;
  }

 private:
  std::size_t rows_, cols_;
  std::vector<T> data_;
};

}  // namespace linalg

int main() {
  linalg::Matrix<double> a(2, 2), b(2, 2);
  a(0, 0) = 1.5; a(1, 1) = 2.0;
  b(0, 1) = 3; b(1, 0) = 4;
  // a is diagonal with 1.5 and 2, and b has 3 at (0,1) and 4 at (1,0), so c is [[0, 4.5], [8, 0]].
  auto c = a * b;
  /* Print it row by row. */
  for (std::size_t i = 0; i < c.rows(); ++i) {
    for (std::size_t j = 0; j < c.cols(); ++j) std::cout << c(i, j) << ' ';
    std::cout << "\n";
  }
  return 0;
}
