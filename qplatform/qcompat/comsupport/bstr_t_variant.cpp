// _bstr_t from a _variant_t: the value converted to text.
#include "qcompat/comsupport/bstr_t.h"
#include "qcompat/comsupport/variant_t.h"

_bstr_t::_bstr_t(const _variant_t& var) : _bstr_t(var.operator _bstr_t()) {}
