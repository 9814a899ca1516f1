// qidl: reads an interface definition file and writes the C++ declarations, the identifiers'
// definitions and the type library of our format.
//   qidl [-I DIR]... [--header F] [--dispids F] [--source F] [--tlb F] [--depfile F] FILE.idl
// A fault in the definition prints "file:line: error: ..." and exits with 1; a bad command line
// exits with 2.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "diagnostics.h"
#include "headerwriter.h"
#include "parser.h"
#include "qcompat/com/internal/typelibformat_writer.h"
#include "resolver.h"

namespace {

struct Options {
  std::vector<std::string> importDirs;
  std::string header, dispids, source, tlb, depfile, idl;
};

bool WriteFile(const std::string& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) std::cerr << "qidl: cannot write " << path << "\n";
  return static_cast<bool>(out);
}

bool WriteText(const std::string& path, const std::string& text) {
  return path.empty() || WriteFile(path, text.data(), text.size());
}

std::string DepfileEscape(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

int Usage() {
  std::cerr << "usage: qidl [-I DIR]... [--header F] [--dispids F] [--source F] [--tlb F] [--depfile F] FILE.idl\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    bool ok = true;
    if (a == "-I") {
      std::string dir;
      ok = value(&dir);
      o.importDirs.push_back(dir);
    } else if (a.rfind("-I", 0) == 0) {
      o.importDirs.push_back(a.substr(2));
    } else if (a == "--header") ok = value(&o.header);
    else if (a == "--dispids") ok = value(&o.dispids);
    else if (a == "--source") ok = value(&o.source);
    else if (a == "--tlb") ok = value(&o.tlb);
    else if (a == "--depfile") ok = value(&o.depfile);
    else if (!a.empty() && a[0] != '-' && o.idl.empty()) o.idl = a;
    else ok = false;
    if (!ok) return Usage();
  }
  if (o.idl.empty()) return Usage();

  try {
    std::vector<std::string> readFiles;
    qidl::ParseOptions parse{o.importDirs};
    const qidl::Module module = qidl::ParseModule(o.idl, parse, &readFiles);
    const qidl::Resolved resolved = qidl::Resolve(module, o.importDirs, &readFiles);

    namespace fs = std::filesystem;
    qidl::HeaderNames names;
    names.source = fs::path(o.idl).filename().string();
    names.header = fs::path(o.header.empty() ? fs::path(o.idl).stem().string() + ".h" : o.header).filename().string();
    names.dispids = fs::path(o.dispids.empty() ? fs::path(o.idl).stem().string() + "_dispids.h" : o.dispids)
                        .filename()
                        .string();
    if (!WriteText(o.header, qidl::WriteHeader(module, resolved, names)) ||
        !WriteText(o.dispids, qidl::WriteDispids(module, resolved, names)) ||
        !WriteText(o.source, qidl::WriteIdentifiers(module, resolved, names)))
      return 1;
    if (!o.tlb.empty()) {
      if (!resolved.hasLibrary) throw qidl::IdlError(o.idl, 1, "expected a library, found none for the type library");
      std::string why;
      const std::vector<unsigned char> bytes = qcompat::tlb::WriteTypeLibrary(resolved.library, &why);
      if (bytes.empty()) throw qidl::IdlError(o.idl, module.library->line, why);
      if (!WriteFile(o.tlb, bytes.data(), bytes.size())) return 1;
    }
    if (!o.depfile.empty()) {
      const std::string target = !o.header.empty() ? o.header : !o.tlb.empty() ? o.tlb : o.source;
      std::string text = DepfileEscape(fs::absolute(target).string()) + ":";
      for (const std::string& f : readFiles) text += " " + DepfileEscape(f);
      if (!WriteText(o.depfile, text + "\n")) return 1;
    }
  } catch (const qidl::IdlError& e) {
    std::cerr << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << o.idl << ": error: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
