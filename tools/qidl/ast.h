// What the parser reads from a definition file, before any name is resolved: attributes as written,
// types by name. The resolver (resolver.h) checks and completes it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lexer.h"

namespace qidl {

struct Attribute {
  std::string name;
  std::vector<std::vector<Token>> args;  // one token run per comma-separated argument
  int line = 0;
};

struct Attributes {
  std::vector<Attribute> list;
  const Attribute* Find(const std::string& name) const {
    for (const Attribute& a : list)
      if (a.name == name) return &a;
    return nullptr;
  }
  bool Has(const std::string& name) const { return Find(name) != nullptr; }
};

struct TypeName {
  std::string base;  // "long", "unsigned long", "BSTR", "IFoo"...
  int pointers = 0;
  bool isConst = false;
  int line = 0;
};

struct ParamDef {
  Attributes attrs;
  TypeName type;
  std::string name;  // may be empty
  int line = 0;
};

struct MethodDef {
  Attributes attrs;
  TypeName returnType;
  std::string name;
  std::vector<ParamDef> params;
  int line = 0;
};

struct PropertyDef {  // a dispinterface's properties: entry
  Attributes attrs;
  TypeName type;
  std::string name;
  int line = 0;
};

enum class DefKind { Interface, Dispinterface, Coclass };

struct CoclassMember {
  Attributes attrs;
  std::string name;
  int line = 0;
};

// An interface, dispinterface or coclass; `defined` is false for a forward reference.
struct TypeDef {
  DefKind kind = DefKind::Interface;
  Attributes attrs;
  std::string name;
  std::string base;  // interfaces only; empty for IUnknown itself
  std::vector<MethodDef> methods;
  std::vector<PropertyDef> properties;
  std::vector<CoclassMember> members;
  bool defined = false;
  bool fromImport = false;  // read from an imported definition file
  std::string file;
  int line = 0;
};

struct LibraryDef {
  Attributes attrs;
  std::string name;
  std::vector<std::pair<std::string, int>> importlibs;  // file name, line
  std::vector<std::string> mentions;  // types defined or named inside, in order
  std::string file;
  int line = 0;
};

// The definitions in source order, for the header; interfaces also by name.
struct HeaderItem {
  enum Kind { Type, CppQuote, Library } kind = Type;
  std::string text;  // type name or the quoted C++ text
};

struct Module {
  std::string file;
  std::vector<std::string> importedHeaders;  // "kitems.h" for import "kitems.idl"
  std::vector<HeaderItem> items;
  std::map<std::string, std::shared_ptr<TypeDef>> types;
  std::optional<LibraryDef> library;
};

}  // namespace qidl
