#include "resolver.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "diagnostics.h"
#include "numbers.h"
#include "parser.h"
#include "qcompat/com/dispatch.h"
#include "qcompat/com/varianttypes.h"

namespace qidl {
namespace tlb = qcompat::tlb;

namespace {

struct BuiltinType {
  const char* idl;
  const char* cpp;
  VARTYPE vt;
};

// The automation types and the platform's names for them; IDL's `long` is 32 bits wide.
const BuiltinType kBuiltinTypes[] = {
    {"long", "LONG", VT_I4},           {"LONG", "LONG", VT_I4},
    {"int", "INT", VT_INT},            {"INT", "INT", VT_INT},
    {"short", "SHORT", VT_I2},         {"SHORT", "SHORT", VT_I2},
    {"char", "CHAR", VT_I1},           {"signed char", "CHAR", VT_I1},
    {"unsigned long", "ULONG", VT_UI4}, {"ULONG", "ULONG", VT_UI4},
    {"DWORD", "DWORD", VT_UI4},        {"unsigned int", "UINT", VT_UINT},
    {"UINT", "UINT", VT_UINT},         {"unsigned short", "USHORT", VT_UI2},
    {"USHORT", "USHORT", VT_UI2},      {"WORD", "WORD", VT_UI2},
    {"unsigned char", "BYTE", VT_UI1}, {"BYTE", "BYTE", VT_UI1},
    {"hyper", "LONGLONG", VT_I8},      {"LONGLONG", "LONGLONG", VT_I8},
    {"unsigned hyper", "ULONGLONG", VT_UI8}, {"ULONGLONG", "ULONGLONG", VT_UI8},
    {"float", "FLOAT", VT_R4},         {"FLOAT", "FLOAT", VT_R4},
    {"double", "DOUBLE", VT_R8},       {"DOUBLE", "DOUBLE", VT_R8},
    {"BSTR", "BSTR", VT_BSTR},         {"VARIANT", "VARIANT", VT_VARIANT},
    {"VARIANT_BOOL", "VARIANT_BOOL", VT_BOOL}, {"DATE", "DATE", VT_DATE},
    {"SCODE", "SCODE", VT_ERROR},      {"HRESULT", "HRESULT", VT_HRESULT},
    {"CY", "CY", VT_CY},               {"CURRENCY", "CY", VT_CY},
    {"BOOL", "BOOL", VT_I4},           {"DISPID", "DISPID", VT_I4},
    {"LCID", "LCID", VT_UI4},          {"void", "void", VT_VOID},
    {"IUnknown", "IUnknown", VT_UNKNOWN}, {"IDispatch", "IDispatch", VT_DISPATCH},
};

const BuiltinType* FindBuiltin(const std::string& name) {
  for (const BuiltinType& b : kBuiltinTypes)
    if (name == b.idl) return &b;
  return nullptr;
}

// The OLE Automation library stdole2.tlb, which holds IUnknown and IDispatch.
constexpr GUID kLibidStdole = {0x00020430, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

bool IsStdole(const std::string& file) { return file == "stdole2.tlb" || file == "stdole32.tlb"; }

class Resolver {
 public:
  Resolver(const Module& module, const std::vector<std::string>& dirs, std::vector<std::string>* readFiles)
      : m_(module), dirs_(dirs), readFiles_(readFiles) {}

  Resolved Run() {
    LoadImportedLibraries();
    for (const auto& [name, def] : m_.types)
      if (def->defined) Facts(name, def->file, def->line);
    // Every type named in a signature or a coclass must be known, library or not.
    for (const auto& [name, def] : m_.types) {
      if (!def->defined || def->fromImport) continue;
      for (const MethodDef& method : def->methods) {
        CheckType(method.returnType, def->file);
        for (const ParamDef& p : method.params) CheckType(p.type, def->file);
      }
      for (const PropertyDef& p : def->properties) CheckType(p.type, def->file);
      for (const CoclassMember& member : def->members) {
        const TypeDef* m = Local(member.name);
        if (m && m->kind == DefKind::Coclass)
          throw IdlError(def->file, member.line, "expected an interface, found coclass '" + member.name + "'");
        Facts(member.name, def->file, member.line);
      }
    }
    if (m_.library) BuildLibrary();
    return std::move(out_);
  }

 private:
  struct ImportedType {
    std::size_t library;  // index into imported_
    const tlb::TypeInfo* type;
  };

  void LoadImportedLibraries() {
    if (!m_.library) return;
    for (const auto& [file, line] : m_.library->importlibs) {
      if (IsStdole(file)) {
        StdoleImport();
        continue;
      }
      const std::string path = FindImport(file, m_.library->file, dirs_);
      if (path.empty()) throw IdlError(m_.library->file, line, "cannot find the type library \"" + file + "\"");
      if (readFiles_) readFiles_->push_back(std::filesystem::weakly_canonical(path).string());
      std::ifstream in(path, std::ios::binary);
      std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      auto lib = std::make_unique<tlb::Library>();
      std::string why;
      if (!tlb::ParseTypeLibrary(bytes.data(), bytes.size(), lib.get(), &why))
        throw IdlError(m_.library->file, line, "cannot read the type library \"" + file + "\": " + why);
      tlb::ImportedLibrary record{lib->libid, lib->major, lib->minor, lib->lcid, lib->name, file};
      for (const tlb::TypeInfo& t : lib->types)
        importedTypes_.emplace(t.name, ImportedType{out_.library.imports.size(), &t});
      out_.library.imports.push_back(record);
      imported_.push_back(std::move(lib));
    }
  }

  std::uint32_t StdoleImport() {
    if (stdoleIndex_ == tlb::kNone) {
      stdoleIndex_ = static_cast<std::uint32_t>(out_.library.imports.size());
      out_.library.imports.push_back({kLibidStdole, 2, 0, 0, "stdole", "stdole2.tlb"});
      imported_.push_back(nullptr);
    }
    return stdoleIndex_;
  }

  const TypeDef* Local(const std::string& name) const {
    auto it = m_.types.find(name);
    return it != m_.types.end() && it->second->defined ? it->second.get() : nullptr;
  }

  // The facts of an interface or coclass, wherever it comes from.
  const TypeFacts& Facts(const std::string& name, const std::string& file, int line) {
    if (auto it = out_.facts.find(name); it != out_.facts.end()) return it->second;
    if (!inProgress_.insert(name).second) throw IdlError(file, line, "'" + name + "' derives from itself");
    TypeFacts f;
    if (name == "IUnknown") {
      f.guid = IID_IUnknown;
      f.tableSlots = 3;
    } else if (name == "IDispatch") {
      f.guid = IID_IDispatch;
      f.tableSlots = 7;
      f.depth = 1;
      f.dispatchable = true;
    } else if (const TypeDef* def = Local(name); def && !(def->fromImport && importedTypes_.count(name))) {
      f = LocalFacts(*def);
    } else if (auto imp = importedTypes_.find(name); imp != importedTypes_.end()) {
      const tlb::TypeInfo& t = *imp->second.type;
      f.guid = t.guid;
      f.tableSlots = t.tableSlots;
      f.dispatchable = (t.typeFlags & tlb::kTypeflagDispatchable) != 0 || t.kind == tlb::kTkindDispatch;
      f.depth = t.tableSlots >= 7 && f.dispatchable ? 2 : 1;  // only used for automatic member ids
    } else {
      throw IdlError(file, line, "expected an interface, found '" + name + "'");
    }
    inProgress_.erase(name);
    return out_.facts[name] = f;
  }

  TypeFacts LocalFacts(const TypeDef& def) {
    TypeFacts f;
    f.guid = GuidAttribute(def.attrs, def.file, def.line, def.name);
    if (def.kind == DefKind::Coclass) return f;
    if (def.kind == DefKind::Interface && def.base.empty())
      throw IdlError(def.file, def.line, "expected ':' and a base interface for '" + def.name + "'");
    const TypeFacts base = Facts(def.base, def.file, def.line);
    if (const TypeDef* b = Local(def.base); b && b->kind != DefKind::Interface)
      throw IdlError(def.file, def.line, "expected an interface as the base of '" + def.name + "', found '" + def.base + "'");
    f.dispatchable = base.dispatchable || def.kind == DefKind::Dispinterface;
    f.depth = base.depth + 1;
    f.tableSlots = def.kind == DefKind::Dispinterface ? 7 : static_cast<std::uint16_t>(base.tableSlots + def.methods.size());

    // Automatic member ids as the platform assigns them: 0x60000000, the interface's depth in
    // the upper half, and one number per member name (a property's accessors share it).
    std::map<std::string, std::int32_t> byName;
    std::map<std::int32_t, std::string> used;
    for (std::size_t i = 0; i < def.methods.size(); ++i) {
      const MethodDef& method = def.methods[i];
      MemberInfo info;
      info.slot = static_cast<std::uint16_t>(base.tableSlots + i);
      if (const Attribute* id = method.attrs.Find("id")) {
        if (id->args.size() != 1) throw IdlError(def.file, id->line, "expected one member id in id(...)");
        info.memid = static_cast<std::int32_t>(ParseInteger(id->args[0], def.file, id->line, "a member id", kDispidRange));
      } else if (auto known = byName.find(method.name); known != byName.end()) {
        info.memid = known->second;
      } else {
        info.memid = static_cast<std::int32_t>(0x60000000u | (static_cast<std::uint32_t>(f.depth) << 16) |
                                               static_cast<std::uint32_t>(byName.size()));
      }
      CheckMember(def, method, info.memid, &byName, &used);
      f.methods.push_back(info);
    }
    for (const PropertyDef& p : def.properties) {
      const Attribute* id = p.attrs.Find("id");
      if (!id || id->args.size() != 1) throw IdlError(def.file, p.line, "expected id(...) on property '" + p.name + "'");
      const auto memid =
          static_cast<std::int32_t>(ParseInteger(id->args[0], def.file, id->line, "a member id", kDispidRange));
      if (auto clash = used.find(memid); clash != used.end() && clash->second != p.name)
        throw IdlError(def.file, p.line, "member id " + std::to_string(memid) + " of '" + p.name + "' is already used by '" + clash->second + "'");
      used[memid] = p.name;
      f.properties.push_back(memid);
    }
    return f;
  }

  void CheckMember(const TypeDef& def, const MethodDef& method, std::int32_t memid,
                   std::map<std::string, std::int32_t>* byName, std::map<std::int32_t, std::string>* used) {
    const bool property = method.attrs.Has("propget") || method.attrs.Has("propput") || method.attrs.Has("propputref");
    if (auto known = byName->find(method.name); known != byName->end()) {
      if (!property) throw IdlError(def.file, method.line, "'" + method.name + "' is declared twice in '" + def.name + "'");
      if (known->second != memid)
        throw IdlError(def.file, method.line, "accessors of '" + method.name + "' have different member ids");
    }
    if (auto clash = used->find(memid); clash != used->end() && clash->second != method.name)
      throw IdlError(def.file, method.line, "member id " + std::to_string(memid) + " of '" + method.name +
                                                "' is already used by '" + clash->second + "'");
    (*byName)[method.name] = memid;
    (*used)[memid] = method.name;
    for (std::size_t i = 0; i < method.params.size(); ++i) {
      const ParamDef& p = method.params[i];
      if (p.attrs.Has("out") && p.type.pointers == 0)
        throw IdlError(def.file, p.line, "expected a pointer type for [out] parameter '" + p.name + "'");
      if (p.attrs.Has("retval") && (i + 1 != method.params.size() || !p.attrs.Has("out")))
        throw IdlError(def.file, p.line, "expected [retval] only on the last parameter, an [out] one");
      if (p.type.base == "void" && p.type.pointers == 0)
        throw IdlError(def.file, p.line, "expected a parameter type, found 'void'");
    }
  }

  void CheckType(const TypeName& type, const std::string& file) {
    if (const BuiltinType* b = FindBuiltin(type.base)) {
      if ((b->vt == VT_UNKNOWN || b->vt == VT_DISPATCH) && type.pointers == 0)
        throw IdlError(file, type.line, "expected '*' after '" + type.base + "'");
      return;
    }
    const TypeDef* def = Local(type.base);
    if (!def && !importedTypes_.count(type.base)) {
      auto declared = m_.types.find(type.base);
      if (declared == m_.types.end()) throw IdlError(file, type.line, "expected a type, found '" + type.base + "'");
      throw IdlError(file, type.line, "'" + type.base + "' is declared but never defined");
    }
    if (def && def->kind == DefKind::Coclass)
      throw IdlError(file, type.line, "expected an interface type, found coclass '" + type.base + "'");
    Facts(type.base, file, type.line);
    if (type.pointers == 0) throw IdlError(file, type.line, "expected '*' after '" + type.base + "'");
  }

  // ---- the type library ----

  void BuildLibrary() {
    const LibraryDef& lib = *m_.library;
    out_.hasLibrary = true;
    out_.libid = GuidAttribute(lib.attrs, lib.file, lib.line, lib.name);
    tlb::Library& L = out_.library;
    L.libid = out_.libid;
    L.name = lib.name;
    VersionAttribute(lib.attrs, lib.file, &L.major, &L.minor);
    if (const Attribute* lcid = lib.attrs.Find("lcid"); lcid && lcid->args.size() == 1)
      L.lcid = static_cast<LCID>(ParseInteger(lcid->args[0], lib.file, lcid->line, "a locale id", kLcidRange));
    L.helpString = Help(lib.attrs);
    if (lib.attrs.Has("hidden")) L.libFlags |= tlb::kLibflagHidden;
    L.sysKind = tlb::kSyskindWin64;

    for (const std::string& name : lib.mentions) Include(name, lib.file, lib.line);
    for (std::size_t i = 0; i < order_.size(); ++i) L.types.push_back(Record(*order_[i]));
  }

  // Types enter the library in the order they are first named inside it, each followed by the
  // types it names in turn, unless an imported library already has them.
  void Include(const std::string& name, const std::string& file, int line) {
    if (name == "IUnknown" || name == "IDispatch" || indexOf_.count(name)) return;
    const TypeDef* def = Local(name);
    if (def && def->fromImport && importedTypes_.count(name)) return;
    if (!def) {
      if (importedTypes_.count(name)) return;
      throw IdlError(file, line, "'" + name + "' is declared but never defined");
    }
    indexOf_[name] = static_cast<std::uint32_t>(order_.size());
    order_.push_back(def);
    if (!def->base.empty()) Include(def->base, def->file, def->line);
    for (const CoclassMember& member : def->members) Include(member.name, def->file, member.line);
    for (const MethodDef& method : def->methods)
      for (const ParamDef& p : method.params)
        if (!FindBuiltin(p.type.base)) Include(p.type.base, def->file, p.line);
  }

  std::uint32_t Ref(const std::string& name) {
    if (auto it = refOf_.find(name); it != refOf_.end()) return it->second;
    tlb::TypeRef ref;
    ref.name = name;
    if (name == "IUnknown" || name == "IDispatch") {
      ref.import = StdoleImport();
      ref.guid = name == "IUnknown" ? IID_IUnknown : IID_IDispatch;
      ref.kind = tlb::kTkindInterface;
      ref.typeFlags = name == "IDispatch" ? tlb::kTypeflagDispatchable : 0;
    } else if (auto local = indexOf_.find(name); local != indexOf_.end()) {
      ref.typeIndex = local->second;
      const TypeDef& def = *order_[local->second];
      ref.guid = out_.facts.at(name).guid;
      ref.kind = KindOf(def);
      ref.typeFlags = FlagsOf(def);
    } else {
      const ImportedType& imp = importedTypes_.at(name);
      ref.import = static_cast<std::uint32_t>(imp.library);
      ref.guid = imp.type->guid;
      ref.kind = imp.type->kind;
      ref.typeFlags = imp.type->typeFlags;
    }
    const auto index = static_cast<std::uint32_t>(out_.library.typeRefs.size());
    out_.library.typeRefs.push_back(ref);
    return refOf_[name] = index;
  }

  std::uint16_t KindOf(const TypeDef& def) const {
    switch (def.kind) {
      case DefKind::Coclass: return tlb::kTkindCoclass;
      case DefKind::Dispinterface: return tlb::kTkindDispatch;
      default: return def.attrs.Has("dual") ? tlb::kTkindDispatch : tlb::kTkindInterface;
    }
  }

  std::uint32_t FlagsOf(const TypeDef& def) const {
    std::uint32_t flags = 0;
    if (def.attrs.Has("hidden")) flags |= tlb::kTypeflagHidden;
    if (def.attrs.Has("restricted")) flags |= tlb::kTypeflagRestricted;
    if (def.kind == DefKind::Coclass) {
      if (!def.attrs.Has("noncreatable")) flags |= tlb::kTypeflagCanCreate;
      if (def.attrs.Has("appobject")) flags |= tlb::kTypeflagAppObject;
      if (def.attrs.Has("aggregatable")) flags |= tlb::kTypeflagAggregatable;
      return flags;
    }
    if (def.attrs.Has("dual")) flags |= tlb::kTypeflagDual | tlb::kTypeflagOleAutomation;
    if (def.attrs.Has("oleautomation")) flags |= tlb::kTypeflagOleAutomation;
    if (def.attrs.Has("nonextensible")) flags |= tlb::kTypeflagNonExtensible;
    if (out_.facts.at(def.name).dispatchable) flags |= tlb::kTypeflagDispatchable;
    return flags;
  }

  // The platform's TYPEDESC: an interface pointer is VT_UNKNOWN/VT_DISPATCH itself but
  // VT_PTR to VT_USERDEFINED for an interface of a library; the VARIANT form counts the
  // interface pointer as the value in both cases.
  tlb::TypeDesc Desc(const TypeName& type, VARTYPE* variantType) {
    tlb::TypeDesc d;
    VARTYPE base;
    int byRefLevels = type.pointers;
    if (const BuiltinType* b = FindBuiltin(type.base)) {
      d.vt = b->vt;
      base = d.vt;
      if (d.vt == VT_UNKNOWN || d.vt == VT_DISPATCH) --byRefLevels;
      d.pointerLevels = static_cast<std::uint8_t>(byRefLevels);
    } else {
      d.vt = VT_USERDEFINED;
      d.typeRef = Ref(type.base);
      d.pointerLevels = static_cast<std::uint8_t>(type.pointers);
      base = out_.facts.at(type.base).dispatchable ? VT_DISPATCH : VT_UNKNOWN;
      --byRefLevels;
    }
    if (variantType) {
      if (byRefLevels == 0) *variantType = base;
      else if (byRefLevels == 1 && base != VT_VOID) *variantType = static_cast<VARTYPE>(base | VT_BYREF);
      else *variantType = VT_PTR;
    }
    return d;
  }

  tlb::DefaultValue Default(const ParamDef& p, VARTYPE variantType, const std::string& file) {
    tlb::DefaultValue v;
    const Attribute* a = p.attrs.Find("defaultvalue");
    if (!a) return v;
    if (a->args.size() != 1) throw IdlError(file, a->line, "expected one value in defaultvalue(...)");
    const std::vector<Token>& arg = a->args[0];
    const VARTYPE target = variantType & VT_TYPEMASK;
    if (arg.size() == 1 && arg[0].kind == TokenKind::String) {
      v.vt = VT_BSTR;
      v.text = arg[0].text;
      return v;
    }
    const bool real = arg.back().kind == TokenKind::Number &&
                      arg.back().text.find_first_of(".eE") != std::string::npos && arg.back().text.find("0x") != 0;
    if (real || target == VT_R4 || target == VT_R8 || target == VT_DATE) {
      v.vt = (target == VT_R4 || target == VT_DATE) ? target : static_cast<VARTYPE>(VT_R8);
      v.real = ParseReal(arg, file, a->line, "a number", v.vt);
      return v;
    }
    v.vt = (target == VT_VARIANT || target == VT_EMPTY || target == VT_BSTR) ? static_cast<VARTYPE>(VT_I4) : target;
    v.integer = ParseInteger(arg, file, a->line, "a default value", RangeOf(v.vt));
    return v;
  }

  tlb::TypeInfo Record(const TypeDef& def) {
    const TypeFacts& facts = out_.facts.at(def.name);
    tlb::TypeInfo t;
    t.kind = KindOf(def);
    t.typeFlags = FlagsOf(def);
    t.guid = facts.guid;
    t.name = def.name;
    t.helpString = Help(def.attrs);
    VersionAttribute(def.attrs, def.file, &t.major, &t.minor);
    t.tableSlots = facts.tableSlots;
    if (def.kind == DefKind::Coclass) {
      bool anyDefault = false;
      for (const CoclassMember& m : def.members) anyDefault |= m.attrs.Has("default") && !m.attrs.Has("source");
      for (const CoclassMember& m : def.members) {
        tlb::ImplType impl;
        impl.typeRef = Ref(m.name);
        if (m.attrs.Has("default")) impl.flags |= tlb::kImplflagDefault;
        if (m.attrs.Has("source")) impl.flags |= tlb::kImplflagSource;
        if (m.attrs.Has("restricted")) impl.flags |= tlb::kImplflagRestricted;
        if (!anyDefault && !m.attrs.Has("source")) {
          impl.flags |= tlb::kImplflagDefault;  // the first plain interface is the default one
          anyDefault = true;
        }
        t.implTypes.push_back(impl);
      }
      return t;
    }
    t.baseRef = Ref(def.base);
    const bool dispatchOnly = def.kind == DefKind::Dispinterface;
    for (std::size_t i = 0; i < def.methods.size(); ++i) {
      const MethodDef& m = def.methods[i];
      tlb::Function f;
      f.name = m.name;
      f.memid = facts.methods[i].memid;
      f.invokeKind = m.attrs.Has("propget")      ? tlb::kInvokePropertyGet
                     : m.attrs.Has("propput")    ? tlb::kInvokePropertyPut
                     : m.attrs.Has("propputref") ? tlb::kInvokePropertyPutRef
                                                 : tlb::kInvokeFunc;
      f.funcKind = dispatchOnly ? tlb::kFuncDispatch : tlb::kFuncPureVirtual;
      if (m.attrs.Has("restricted")) f.funcFlags |= tlb::kFuncflagRestricted;
      if (m.attrs.Has("hidden")) f.funcFlags |= tlb::kFuncflagHidden;
      if (m.attrs.Has("source")) f.funcFlags |= tlb::kFuncflagSource;
      f.slot = dispatchOnly ? tlb::kNoSlot : facts.methods[i].slot;
      f.helpString = Help(m.attrs);
      f.returnType = Desc(m.returnType, nullptr);
      f.returnsHresult = m.returnType.base == "HRESULT" && m.returnType.pointers == 0;
      for (const ParamDef& p : m.params) {
        tlb::Param param;
        param.name = p.name;
        param.type = Desc(p.type, &param.variantType);
        const bool in = p.attrs.Has("in"), out = p.attrs.Has("out");
        if (in || !out) param.flags |= tlb::kParamflagIn;
        if (out) param.flags |= tlb::kParamflagOut;
        if (p.attrs.Has("retval")) param.flags |= tlb::kParamflagRetval;
        if (p.attrs.Has("lcid")) param.flags |= tlb::kParamflagLcid;
        if (p.attrs.Has("optional")) param.flags |= tlb::kParamflagOpt;
        param.defaultValue = Default(p, param.variantType, def.file);
        if (param.defaultValue.vt != VT_EMPTY) param.flags |= tlb::kParamflagHasDefault | tlb::kParamflagOpt;
        f.params.push_back(std::move(param));
      }
      t.functions.push_back(std::move(f));
    }
    for (std::size_t i = 0; i < def.properties.size(); ++i) {
      const PropertyDef& p = def.properties[i];
      tlb::Variable v;
      v.name = p.name;
      v.memid = facts.properties[i];
      v.type = Desc(p.type, &v.variantType);
      if (p.attrs.Has("readonly")) v.varFlags |= tlb::kVarflagReadonly;
      if (p.attrs.Has("hidden")) v.varFlags |= tlb::kVarflagHidden;
      v.helpString = Help(p.attrs);
      t.variables.push_back(std::move(v));
    }
    return t;
  }

  static std::string Help(const Attributes& attrs) {
    const Attribute* h = attrs.Find("helpstring");
    return h && h->args.size() == 1 && h->args[0].size() == 1 ? h->args[0][0].text : std::string();
  }

  static void VersionAttribute(const Attributes& attrs, const std::string& file, std::uint16_t* major, std::uint16_t* minor) {
    const Attribute* v = attrs.Find("version");
    if (!v) return;
    if (v->args.size() != 1 || v->args[0].size() != 1 || v->args[0][0].kind != TokenKind::Number)
      throw IdlError(file, v->line, "expected a version major.minor");
    const std::string& text = v->args[0][0].text;
    const std::size_t dot = text.find('.');
    const std::string a = text.substr(0, dot), b = dot == std::string::npos ? "0" : text.substr(dot + 1);
    const auto digits = [](const std::string& s) {
      return !s.empty() && s.size() <= 5 && s.find_first_not_of("0123456789") == std::string::npos && std::stoul(s) <= 0xFFFF;
    };
    if (!digits(a) || !digits(b)) throw IdlError(file, v->line, "expected a version major.minor, found '" + text + "'");
    *major = static_cast<std::uint16_t>(std::stoul(a));
    *minor = static_cast<std::uint16_t>(std::stoul(b));
  }

  const Module& m_;
  const std::vector<std::string>& dirs_;
  std::vector<std::string>* readFiles_;
  Resolved out_;
  std::vector<std::unique_ptr<tlb::Library>> imported_;
  std::map<std::string, ImportedType> importedTypes_;  // the first library naming a type wins
  std::uint32_t stdoleIndex_ = tlb::kNone;
  std::set<std::string> inProgress_;
  std::vector<const TypeDef*> order_;
  std::map<std::string, std::uint32_t> indexOf_;
  std::map<std::string, std::uint32_t> refOf_;
};

}  // namespace

GUID GuidAttribute(const Attributes& attrs, const std::string& file, int line, const std::string& owner) {
  const Attribute* u = attrs.Find("uuid");
  if (!u) throw IdlError(file, line, "expected a uuid attribute on '" + owner + "'");
  if (u->args.size() != 1 || u->args[0].size() != 1) throw IdlError(file, u->line, "expected one GUID in uuid(...)");
  const std::string& s = u->args[0][0].text;
  static const int kGroups[] = {8, 4, 4, 4, 12};
  bool ok = s.size() == 36;
  for (std::size_t i = 0, g = 0, n = 0; ok && i < s.size(); ++i) {
    if (s[i] == '-') {
      ok = n == static_cast<std::size_t>(kGroups[g]) && ++g < 5;
      n = 0;
    } else {
      ok = std::isxdigit(static_cast<unsigned char>(s[i])) != 0;
      ++n;
    }
  }
  if (!ok) throw IdlError(file, u->line, "expected a GUID xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx, found '" + s + "'");
  const auto hex = [&](std::size_t at, std::size_t n) { return std::stoull(s.substr(at, n), nullptr, 16); };
  GUID g{};
  g.Data1 = static_cast<ULONG>(hex(0, 8));
  g.Data2 = static_cast<USHORT>(hex(9, 4));
  g.Data3 = static_cast<USHORT>(hex(14, 4));
  g.Data4[0] = static_cast<BYTE>(hex(19, 2));
  g.Data4[1] = static_cast<BYTE>(hex(21, 2));
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<BYTE>(hex(24 + 2 * i, 2));
  return g;
}

std::string CppType(const Resolved& resolved, const TypeName& type, const std::string& file) {
  std::string base;
  if (const BuiltinType* b = FindBuiltin(type.base)) base = b->cpp;
  else if (resolved.facts.count(type.base)) base = type.base;
  else throw IdlError(file, type.line, "expected a type, found '" + type.base + "'");
  std::string s = (type.isConst ? "const " : "") + base;
  s.append(type.pointers, '*');
  return s;
}

std::string CppMethodName(const MethodDef& method) {
  if (method.attrs.Has("propget")) return "get_" + method.name;
  if (method.attrs.Has("propput")) return "put_" + method.name;
  if (method.attrs.Has("propputref")) return "putref_" + method.name;
  return method.name;
}

Resolved Resolve(const Module& module, const std::vector<std::string>& importDirs, std::vector<std::string>* readFiles) {
  return Resolver(module, importDirs, readFiles).Run();
}

}  // namespace qidl
