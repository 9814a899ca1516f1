#include "module_fixture.h"

#include <regex>

#include "qcompat/kernel/library.h"
#include "qlib/qutilitylib/logsinks_test_support.h"
#include "qlib/qutilitylib/qregistry.h"

namespace keventmoduletest {

namespace {

typedef HRESULT(STDAPICALLTYPE EntryFn)();
typedef HRESULT(STDAPICALLTYPE GetClassObjectFn)(REFCLSID, REFIID, LPVOID*);

const WCHAR kConfigKey[] = _T("HKEY_CURRENT_USER\\Software\\Quorin\\Logging\\Quorin K Platform");
// The start of a line as the file log writes it: date, time, level and thread before the message.
const std::regex kLineStart(R"(\d{4}-\d{2}-\d{2}\t\d{2}:\d{2}:\d{2}\.\d{4}\t([A-Z]+)\t\d+\t(.*))");

}  // namespace

CQWString Braced(REFGUID rguid) {
  WCHAR sz[39] = {};
  StringFromGUID2(rguid, sz, 39);
  return sz;
}

std::string ModulePath() { return std::filesystem::canonical(KEVENT_MODULE_PATH).string(); }
std::string ItemsModulePath() { return std::filesystem::canonical(KITEMS_MODULE_PATH).string(); }
std::string ModuleWithTypeLibBesidePath() { return std::filesystem::canonical(TLBBESIDE_MODULE_PATH).string(); }

HRESULT CallEntry(const std::string& path, const char* pszEntry) {
  const HMODULE hModule = LoadLibraryW(Widen(path).c_str());
  if (!hModule) return HRESULT_FROM_WIN32(GetLastError());
  // Through void(*)(), the type that converts to any function type without a warning.
  auto* pfn = reinterpret_cast<EntryFn*>(reinterpret_cast<void (*)()>(GetProcAddress(hModule, pszEntry)));
  const HRESULT hr = pfn ? pfn() : E_NOTIMPL;
  FreeLibrary(hModule);
  return hr;
}

Module::Module(const std::string& path) : m_hModule(LoadLibraryW(Widen(path).c_str())) {}

Module::~Module() {
  if (m_hModule) FreeLibrary(m_hModule);
}

template <class F>
F* Module::Entry(const char* pszName) const {
  return reinterpret_cast<F*>(reinterpret_cast<void (*)()>(GetProcAddress(m_hModule, pszName)));
}

HRESULT Module::GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) const {
  auto* pfn = Entry<GetClassObjectFn>("DllGetClassObject");
  return pfn ? pfn(rclsid, riid, ppv) : E_NOTIMPL;
}

HRESULT Module::CanUnloadNow() const {
  auto* pfn = Entry<EntryFn>("DllCanUnloadNow");
  return pfn ? pfn() : E_NOTIMPL;
}

HRESULT Module::Register() const {
  auto* pfn = Entry<EntryFn>("DllRegisterServer");
  return pfn ? pfn() : E_NOTIMPL;
}

HRESULT Module::Unregister() const {
  auto* pfn = Entry<EntryFn>("DllUnregisterServer");
  return pfn ? pfn() : E_NOTIMPL;
}

// The log file and its machine-wide mutex, and the temporary folder, where the event log sink
// writes its message file: all inside the test's own folder.
struct ModuleTest::SState {
  explicit SState(const std::filesystem::path& root)
      : logFile(root / "kevent.log"),
        tmp(root / "tmp"),
        tmpEnv("TMP", tmp.string()),
        mutexCleanup(Widen(logFile.string())) {}
  const std::filesystem::path logFile;
  const std::filesystem::path tmp;
  testsupport::ScopedEnv tmpEnv;
  logsinkstest::ScopedFileMutexName mutexCleanup;
  HRESULT hrApartment = E_FAIL;
};

ModuleTest::ModuleTest() : m_pState(std::make_unique<SState>(root().path())) {}

ModuleTest::~ModuleTest() = default;

void ModuleTest::SetUp() {
  std::filesystem::create_directories(m_pState->tmp);
  CQRegistry::SetValue(kConfigKey, _T("FileLogLevel"), static_cast<DWORD>(2));
  CQRegistry::SetValue(kConfigKey, _T("File"), Widen(m_pState->logFile.string()).c_str());
  m_pState->hrApartment = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ASSERT_EQ(m_pState->hrApartment, S_OK);
}

bool ModuleGoneSoon(const std::string& path) {
  const CQWString module = Widen(path);
  for (int i = 0; i < 10000; ++i) {
    if (!GetModuleHandleW(module.c_str())) return true;
    Sleep(1);
  }
  return false;
}

void ModuleTest::TearDown() {
  CoFreeUnusedLibrariesEx(0, 0);
  EXPECT_TRUE(ModuleGoneSoon(ModulePath())) << "still loaded after the last release";
  if (SUCCEEDED(m_pState->hrApartment)) CoUninitialize();
}

bool ModuleTest::RegisterServers(bool bItems) {
  if (bItems) {
    const HRESULT hr = CallEntry(ItemsModulePath(), "DllRegisterServer");
    EXPECT_EQ(hr, S_OK) << "DllRegisterServer of the items library";
    if (FAILED(hr)) return false;
  }
  const HRESULT hr = CallEntry(ModulePath(), "DllRegisterServer");
  EXPECT_EQ(hr, S_OK) << "DllRegisterServer of libkevent.so";
  return SUCCEEDED(hr);
}

std::vector<SLogged> ModuleTest::Logged() const {
  std::vector<SLogged> logged;
  const logsinkstest::LogFile file = logsinkstest::ReadLogFile(m_pState->logFile);
  for (const std::string& line : file.lines) {
    std::smatch match;
    if (std::regex_match(line, match, kLineStart)) {
      logged.push_back({match[1], match[2]});
    } else if (!logged.empty()) {
      logged.back().message += "\n" + line;
    }
  }
  // A message ends with its own line break, which the file log wrote as the line's end.
  for (SLogged& entry : logged) {
    while (!entry.message.empty() && entry.message.back() == '\n') entry.message.pop_back();
  }
  return logged;
}

std::vector<std::string> ModuleTest::Messages() const {
  std::vector<std::string> messages;
  for (const SLogged& entry : Logged()) messages.push_back(entry.message);
  return messages;
}

void RecordingOuter::OnEvent(IDispatch* pEvent) {
  {
    const std::lock_guard<std::mutex> hold(m_mutex);
    m_events.push_back(CQComPtr<IDispatch>::Attach(pEvent));
  }
  if (hook) hook();
}

std::vector<CQComPtr<IDispatch>> RecordingOuter::Events() const {
  const std::lock_guard<std::mutex> hold(m_mutex);
  return m_events;
}

void RecordingOuter::Clear() {
  std::vector<CQComPtr<IDispatch>> events;
  {
    const std::lock_guard<std::mutex> hold(m_mutex);
    events.swap(m_events);
  }
}

}  // namespace keventmoduletest
