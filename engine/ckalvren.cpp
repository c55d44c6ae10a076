// The empty class the library's interface has always carried.
#include "kalvren.h"

CKalvren::CKalvren() = default;

CKalvren& CKalvren::operator=(const CKalvren&) {
    return *this;
}
