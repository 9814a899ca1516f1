// The C++ side of a definition file: the declarations header (interfaces as abstract structs in
// table order, __uuidof associations, the identifiers' extern declarations), the header of member
// ids, and the source that defines the identifiers.
//
// Member ids are named DISPID_<Interface>_<Member> (a property's accessors share one), for every
// member of every interface and dispinterface the file defines; identifiers are named as the
// platform's compiler names them: IID_<interface>, DIID_<dispinterface>, CLSID_<coclass>,
// LIBID_<library>.
#pragma once

#include <string>

#include "ast.h"
#include "resolver.h"

namespace qidl {

struct HeaderNames {
  std::string header;   // file name the source includes, e.g. "kevent.h"
  std::string dispids;  // file name the header includes, e.g. "kevent_dispids.h"
  std::string source;   // the idl file's name, for the banner
};

std::string WriteHeader(const Module& module, const Resolved& resolved, const HeaderNames& names);
std::string WriteDispids(const Module& module, const Resolved& resolved, const HeaderNames& names);
std::string WriteIdentifiers(const Module& module, const Resolved& resolved, const HeaderNames& names);

}  // namespace qidl
