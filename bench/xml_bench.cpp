// The XML document: CQXmlNode::Load and GetXML of error stacks from 1 KiB to 1 MiB (the form
// CQException writes, with entities in text and attributes), beside a scan of the same text
// (counting "<", the floor any parser stands on) and pugixml parsing and saving the same document:
// the same UTF-16 bytes (the peer), and for reference its native UTF-8 form. Throughput counts
// each implementation's own input (or output) bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <pugixml.hpp>
#include <string>

#include "benchreport.h"
#include "qlib/qutilitylib/qxmlnode.h"

namespace {

// About `bytes` bytes of UTF-16 text, whole entries.
const CQWString& Document(size_t bytes) {
  static std::map<size_t, CQWString> documents;
  CQWString& text = documents[bytes];
  if (!text.empty()) return text;
  text = _T("\r\n<ErrorStack>");
  const CQWString tail = _T("\r\n</ErrorStack>");
  for (int index = 1; (text.size() + tail.size()) * sizeof(WCHAR) < bytes; ++index) {
    const std::string n = std::to_string(index);
    const CQWString number(n.begin(), n.end());
    text += _T("\r\n\t<Entry kind=\"frame\" index=\"") + number + _T("\" ><Description>Access denied &lt;while&gt; ") +
            _T("opening &amp; reading &quot;log.txt&quot;.</Description>\r\n\t\t<ErrorCode>-2147024891</ErrorCode>") +
            _T("\r\n\t\t<SourceFile>qplatform\\qlib\\qutilitylib\\qfileutilities</SourceFile>\r\n\t\t<SourceLine>") +
            number + _T("</SourceLine>\r\n\t\t<SourceFunction>CQFileUtilities::WriteTextFile</SourceFunction>") +
            _T("\r\n\t</Entry>");
  }
  text += tail;
  return text;
}

std::string Utf8Of(const CQWString& text) { return std::string(text.begin(), text.end()); }  // ASCII

void Measure(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

size_t Bytes(const CQWString& text) { return text.size() * sizeof(WCHAR); }

void Scan(benchmark::State& state) {
  const CQWString& xml = Document(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(std::count(xml.begin(), xml.end(), _T('<')));
  Measure(state, Bytes(xml));
}

void Load(benchmark::State& state) {
  const CQWString& xml = Document(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    CQXmlNode root;
    CQXmlParseInfo info;
    benchmark::DoNotOptimize(root.Load(xml.c_str(), xml.size(), &info));
    benchmark::ClobberMemory();
  }
  Measure(state, Bytes(xml));
}

void PugiLoad(benchmark::State& state, pugi::xml_encoding encoding) {
  const CQWString& xml = Document(static_cast<size_t>(state.range(0)));
  const std::string utf8 = Utf8Of(xml);
  const void* data = encoding == pugi::encoding_utf8 ? static_cast<const void*>(utf8.data()) : xml.data();
  const size_t size = encoding == pugi::encoding_utf8 ? utf8.size() : Bytes(xml);
  for (auto _ : state) {
    pugi::xml_document doc;
    benchmark::DoNotOptimize(doc.load_buffer(data, size, pugi::parse_default, encoding).status);
    benchmark::ClobberMemory();
  }
  Measure(state, size);
}

void GetXML(benchmark::State& state) {
  const CQWString& xml = Document(static_cast<size_t>(state.range(0)));
  CQXmlNode root;
  root.Load(xml.c_str(), xml.size(), nullptr);
  size_t written = 0;
  for (auto _ : state) {
    const CQWString out = root.GetXML();
    written = out.size() * sizeof(WCHAR);
    benchmark::DoNotOptimize(out.data());
  }
  Measure(state, written);
}

class StringWriter : public pugi::xml_writer {
 public:
  void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
  std::string text;
};

void PugiSave(benchmark::State& state, pugi::xml_encoding encoding) {
  const CQWString& xml = Document(static_cast<size_t>(state.range(0)));
  pugi::xml_document doc;
  doc.load_buffer(xml.data(), Bytes(xml), pugi::parse_default, pugi::encoding_utf16_le);
  size_t written = 0;
  for (auto _ : state) {
    StringWriter writer;
    doc.save(writer, "\t", pugi::format_default | pugi::format_no_declaration, encoding);
    written = writer.text.size();
    benchmark::DoNotOptimize(writer.text.data());
  }
  Measure(state, written);
}

void PugiLoadUtf16(benchmark::State& state) { PugiLoad(state, pugi::encoding_utf16_le); }
void PugiLoadUtf8(benchmark::State& state) { PugiLoad(state, pugi::encoding_utf8); }
void PugiSaveUtf16(benchmark::State& state) { PugiSave(state, pugi::encoding_utf16_le); }
void PugiSaveUtf8(benchmark::State& state) { PugiSave(state, pugi::encoding_utf8); }

#define XML_SIZES RangeMultiplier(16)->Range(1 << 10, 1 << 20)
BENCHMARK(Scan)->Name("Load/baseline: byte scan")->XML_SIZES;
BENCHMARK(Load)->Name("Load/CQXmlNode::Load")->XML_SIZES;
BENCHMARK(PugiLoadUtf16)->Name("Load/peer: pugixml load_buffer, the same UTF-16 text")->XML_SIZES;
BENCHMARK(PugiLoadUtf8)->Name("Load/pugixml load_buffer, its UTF-8 form")->XML_SIZES;
BENCHMARK(Scan)->Name("GetXML/baseline: byte scan")->XML_SIZES;
BENCHMARK(GetXML)->Name("GetXML/CQXmlNode::GetXML")->XML_SIZES;
BENCHMARK(PugiSaveUtf16)->Name("GetXML/peer: pugixml save, UTF-16")->XML_SIZES;
BENCHMARK(PugiSaveUtf8)->Name("GetXML/pugixml save, UTF-8")->XML_SIZES;

}  // namespace

int main(int argc, char** argv) { return benchsupport::RunBenchmarks(argc, argv); }
