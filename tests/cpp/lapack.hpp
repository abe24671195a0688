// The LAPACK routines the tests hold the inverse against, declared for the
// Fortran ABI of the system's LAPACK (32-bit integers, a trailing
// underscore, the hidden length of a character argument after the others,
// as gfortran passes it). Only the tests link LAPACK; the plug-ins never do.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tvp::test {
using lapack_int = std::int32_t;
}

extern "C" {
void dgetrf_(const tvp::test::lapack_int* m, const tvp::test::lapack_int* n, double* a,
             const tvp::test::lapack_int* lda, tvp::test::lapack_int* ipiv, tvp::test::lapack_int* info);
void dgetri_(const tvp::test::lapack_int* n, double* a, const tvp::test::lapack_int* lda,
             const tvp::test::lapack_int* ipiv, double* work, const tvp::test::lapack_int* lwork,
             tvp::test::lapack_int* info);
void dgecon_(const char* norm, const tvp::test::lapack_int* n, const double* a, const tvp::test::lapack_int* lda,
             const double* anorm, double* rcond, double* work, tvp::test::lapack_int* iwork,
             tvp::test::lapack_int* info, std::size_t norm_len);
}
