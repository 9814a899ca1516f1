#include "parser.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "diagnostics.h"

namespace qidl {
namespace {

namespace fs = std::filesystem;

// The platform's standard definition files; what this generator needs of them (IUnknown,
// IDispatch and the automation types) is built in.
const std::set<std::string> kBuiltinImports = {"oaidl.idl", "ocidl.idl", "unknwn.idl", "objidl.idl", "wtypes.idl"};

const std::set<std::string> kKnownAttributes = {
    "uuid", "version", "helpstring", "helpcontext", "helpfile", "dual", "oleautomation", "nonextensible",
    "hidden", "restricted", "object", "pointer_default", "local", "id", "propget", "propput", "propputref",
    "in", "out", "retval", "optional", "defaultvalue", "lcid", "default", "source", "appobject",
    "noncreatable", "aggregatable", "custom", "readonly", "unique", "ref", "ptr", "string"};

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class Parser {
 public:
  Parser(Module* module, const ParseOptions& options, std::vector<std::string>* readFiles)
      : module_(module), options_(options), readFiles_(readFiles) {}

  void File(const std::string& path, bool imported) {
    const std::string canonical = fs::weakly_canonical(path).string();
    if (!seen_.insert(canonical).second) return;  // imported twice: once is enough
    std::ifstream probe(path);
    if (!probe) throw IdlError(path, 0, "cannot read the file");
    if (readFiles_) readFiles_->push_back(canonical);

    Cursor saved = cur_;
    cur_ = Cursor{std::make_shared<std::vector<Token>>(Tokenize(path, ReadText(path))), 0, path, imported};
    while (Peek().kind != TokenKind::End) TopLevel();
    cur_ = saved;
  }

 private:
  struct Cursor {
    std::shared_ptr<std::vector<Token>> tokens;
    std::size_t pos = 0;
    std::string file;
    bool imported = false;
  };

  const Token& Peek(std::size_t ahead = 0) const {
    const auto& t = *cur_.tokens;
    return t[std::min(cur_.pos + ahead, t.size() - 1)];
  }
  const Token& Next() {
    const Token& t = Peek();
    if (t.kind != TokenKind::End) ++cur_.pos;
    return t;
  }
  [[noreturn]] void Expected(const std::string& what) const {
    throw IdlError(cur_.file, Peek().line, "expected " + what + ", found " + Peek().Describe());
  }
  void Expect(const char* punct) {
    if (!Peek().Is(punct) || Peek().kind != TokenKind::Punct) Expected(std::string("'") + punct + "'");
    Next();
  }
  bool Accept(const char* punctOrWord) {
    if (!Peek().Is(punctOrWord)) return false;
    Next();
    return true;
  }
  std::string Identifier(const std::string& what) {
    if (Peek().kind != TokenKind::Identifier) Expected(what);
    return Next().text;
  }
  std::string StringLiteral(const std::string& what) {
    if (Peek().kind != TokenKind::String) Expected(what);
    return Next().text;
  }

  void TopLevel() {
    if (Accept("import")) {
      do {
        const int line = Peek().line;
        const std::string name = StringLiteral("a file name");
        Import(name, line);
      } while (Accept(","));
      Expect(";");
      return;
    }
    if (Peek().Is("cpp_quote")) {
      CppQuote();
      return;
    }
    Attributes attrs = AttributeList();
    if (Peek().Is("library")) {
      Library(std::move(attrs));
      return;
    }
    if (Peek().Is("interface") || Peek().Is("dispinterface") || Peek().Is("coclass")) {
      TypeDefinition(std::move(attrs), false);
      return;
    }
    Expected("'import', 'cpp_quote', 'interface', 'dispinterface', 'coclass' or 'library'");
  }

  void Import(const std::string& name, int line) {
    if (kBuiltinImports.count(name)) return;
    const std::string found = FindImport(name, cur_.file, options_.importDirs);
    if (found.empty()) throw IdlError(cur_.file, line, "cannot find the imported file \"" + name + "\"");
    if (!cur_.imported) module_->importedHeaders.push_back(fs::path(name).stem().string() + ".h");
    File(found, true);
  }

  void CppQuote() {
    Next();
    Expect("(");
    const std::string text = StringLiteral("a string");
    Expect(")");
    Accept(";");
    if (!cur_.imported) module_->items.push_back({HeaderItem::CppQuote, text});
  }

  Attributes AttributeList() {
    Attributes attrs;
    if (!Accept("[")) return attrs;
    do {
      Attribute a;
      a.line = Peek().line;
      if (Peek().kind != TokenKind::Identifier || !kKnownAttributes.count(Peek().text)) Expected("an attribute");
      a.name = Next().text;
      if (Accept("(")) {
        std::vector<Token> arg;
        int depth = 0;
        for (;;) {
          const Token& t = Peek();
          if (t.kind == TokenKind::End) Expected("')'");
          if (depth == 0 && (t.Is(")") || t.Is(","))) {
            if (arg.empty()) Expected("an attribute argument");
            a.args.push_back(std::move(arg));
            arg.clear();
            if (Next().Is(")")) break;
            continue;
          }
          if (t.Is("(")) ++depth;
          if (t.Is(")")) --depth;
          arg.push_back(Next());
        }
      }
      attrs.list.push_back(std::move(a));
    } while (Accept(","));
    Expect("]");
    return attrs;
  }

  TypeName Type() {
    TypeName t;
    t.line = Peek().line;
    t.isConst = Accept("const");
    if (Peek().Is("unsigned") || Peek().Is("signed")) {
      const std::string sign = Next().text;
      if (Peek().Is("char") || Peek().Is("short") || Peek().Is("long") || Peek().Is("int") || Peek().Is("hyper"))
        t.base = sign + " " + Next().text;
      else
        Expected("'char', 'short', 'long', 'int' or 'hyper'");
    } else {
      t.base = Identifier("a type");
    }
    if ((t.base.ends_with("short") || t.base.ends_with("long")) && Peek().Is("int")) Next();  // "short int"
    while (Accept("*")) ++t.pointers;
    return t;
  }

  MethodDef Method(Attributes attrs) {
    MethodDef m;
    m.attrs = std::move(attrs);
    m.line = Peek().line;
    m.returnType = Type();
    m.name = Identifier("a method name");
    Expect("(");
    if (Peek().Is("void") && Peek(1).Is(")")) Next();
    if (!Accept(")")) {
      do {
        ParamDef p;
        p.line = Peek().line;
        p.attrs = AttributeList();
        p.type = Type();
        if (Peek().kind == TokenKind::Identifier) p.name = Next().text;
        m.params.push_back(std::move(p));
      } while (Accept(","));
      Expect(")");
    }
    Expect(";");
    return m;
  }

  std::shared_ptr<TypeDef> Declare(DefKind kind, const std::string& name, int line) {
    auto& slot = module_->types[name];
    if (!slot) {
      slot = std::make_shared<TypeDef>();
      slot->kind = kind;
      slot->name = name;
      slot->file = cur_.file;
      slot->line = line;
      slot->fromImport = cur_.imported;
    } else if (slot->kind != kind) {
      throw IdlError(cur_.file, line, "'" + name + "' was declared before as another kind of type");
    }
    return slot;
  }

  // interface/dispinterface/coclass, a definition or a forward reference.
  void TypeDefinition(Attributes attrs, bool inLibrary) {
    const std::string keyword = Next().text;
    const DefKind kind = keyword == "interface"       ? DefKind::Interface
                         : keyword == "dispinterface" ? DefKind::Dispinterface
                                                      : DefKind::Coclass;
    const int line = Peek().line;
    const std::string name = Identifier("a type name");
    std::shared_ptr<TypeDef> def = Declare(kind, name, line);
    if (inLibrary && !cur_.imported) module_->library->mentions.push_back(name);
    if (Accept(";")) {
      if (!attrs.list.empty()) throw IdlError(cur_.file, line, "expected a definition after the attributes of '" + name + "'");
      return;
    }
    if (def->defined) throw IdlError(cur_.file, line, "'" + name + "' is defined twice");
    def->defined = true;
    def->attrs = std::move(attrs);
    def->file = cur_.file;
    def->line = line;
    def->fromImport = cur_.imported;
    if (kind == DefKind::Interface) {
      if (Accept(":")) def->base = Identifier("a base interface");
      Expect("{");
      while (!Accept("}")) def->methods.push_back(Method(AttributeList()));
    } else if (kind == DefKind::Dispinterface) {
      def->base = "IDispatch";
      Expect("{");
      if (Accept("properties")) {
        Expect(":");
        while (!Peek().Is("methods") && !Peek().Is("}")) {
          PropertyDef p;
          p.attrs = AttributeList();
          p.line = Peek().line;
          p.type = Type();
          p.name = Identifier("a property name");
          Expect(";");
          def->properties.push_back(std::move(p));
        }
      }
      if (Accept("methods")) {
        Expect(":");
        while (!Peek().Is("}")) def->methods.push_back(Method(AttributeList()));
      }
      Expect("}");
    } else {
      Expect("{");
      while (!Accept("}")) {
        CoclassMember m;
        m.attrs = AttributeList();
        if (!Accept("interface") && !Accept("dispinterface")) Expected("'interface' or 'dispinterface'");
        m.line = Peek().line;
        m.name = Identifier("an interface name");
        Expect(";");
        def->members.push_back(std::move(m));
      }
    }
    Accept(";");
    if (!cur_.imported) module_->items.push_back({HeaderItem::Type, name});
  }

  void Library(Attributes attrs) {
    Next();
    const int line = Peek().line;
    const std::string name = Identifier("a library name");
    if (cur_.imported) {
      // An imported file's library is its own business; only its interfaces are ours to see.
      SkipBlock();
      return;
    }
    if (module_->library) throw IdlError(cur_.file, line, "a second library in one file");
    module_->library.emplace();
    module_->library->attrs = std::move(attrs);
    module_->library->name = name;
    module_->library->file = cur_.file;
    module_->library->line = line;
    module_->items.push_back({HeaderItem::Library, name});
    Expect("{");
    while (!Accept("}")) {
      if (Accept("importlib")) {
        Expect("(");
        const int l = Peek().line;
        module_->library->importlibs.emplace_back(StringLiteral("a type library file name"), l);
        Expect(")");
        Expect(";");
        continue;
      }
      Attributes a = AttributeList();
      if (Peek().Is("interface") || Peek().Is("dispinterface") || Peek().Is("coclass")) {
        TypeDefinition(std::move(a), true);
        continue;
      }
      Expected("'importlib', 'interface', 'dispinterface', 'coclass' or '}'");
    }
    Accept(";");
  }

  void SkipBlock() {
    Expect("{");
    for (int depth = 1; depth > 0;) {
      const Token& t = Next();
      if (t.kind == TokenKind::End) Expected("'}'");
      if (t.Is("{")) ++depth;
      if (t.Is("}")) --depth;
    }
    Accept(";");
  }

  Module* module_;
  const ParseOptions& options_;
  std::vector<std::string>* readFiles_;
  std::set<std::string> seen_;
  Cursor cur_;
};

}  // namespace

std::string FindImport(const std::string& name, const std::string& importer, const std::vector<std::string>& dirs) {
  std::vector<fs::path> candidates = {fs::path(importer).parent_path() / name};
  for (const std::string& d : dirs) candidates.push_back(fs::path(d) / name);
  for (const fs::path& p : candidates) {
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return p.string();
  }
  return {};
}

Module ParseModule(const std::string& path, const ParseOptions& options, std::vector<std::string>* readFiles) {
  Module module;
  module.file = path;
  Parser(&module, options, readFiles).File(path, false);
  return module;
}

}  // namespace qidl
