// The LAPACK routines the inverse needs, declared for the Fortran ABI.
//
// Octave and system LAPACK take 32-bit integers; MATLAB's own LAPACK takes
// pointer-sized ones (build with TVP_LAPACK_ILP64). Fortran names carry a
// trailing underscore except where TVP_LAPACK_NO_UNDERSCORE says otherwise
// (MATLAB's LAPACK on Windows). Character arguments are followed by their
// hidden lengths, as gfortran passes them; callers that ignore the extra
// argument are unaffected by it.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef TVP_LAPACK_ILP64
using lapack_int = std::ptrdiff_t;
#else
using lapack_int = std::int32_t;
#endif

#ifdef TVP_LAPACK_NO_UNDERSCORE
#define TVP_FORTRAN(name) name
#else
#define TVP_FORTRAN(name) name##_
#endif

extern "C" {
void TVP_FORTRAN(dgetrf)(const lapack_int* m, const lapack_int* n, double* a, const lapack_int* lda, lapack_int* ipiv,
                         lapack_int* info);
void TVP_FORTRAN(dgetri)(const lapack_int* n, double* a, const lapack_int* lda, const lapack_int* ipiv, double* work,
                         const lapack_int* lwork, lapack_int* info);
void TVP_FORTRAN(dgecon)(const char* norm, const lapack_int* n, const double* a, const lapack_int* lda,
                         const double* anorm, double* rcond, double* work, lapack_int* iwork, lapack_int* info,
                         std::size_t norm_len);
}
