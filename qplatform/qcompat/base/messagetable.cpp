// The system message table: our own short English texts, sorted by number so that a look-up is a
// binary search. Each text ends in CR LF, as the platform's system texts do (callers strip it).
#include "qcompat/base/internal/messagetable.h"

#include <algorithm>
#include <string_view>

#include "qcompat/base/errorcodes.h"

namespace qcompat {
namespace {

struct MessageEntry {
  DWORD id;
  const WCHAR* text;
};

constexpr DWORD Hr(HRESULT hr) { return static_cast<DWORD>(hr); }

// HRESULTs of the Win32 facility (E_ACCESSDENIED, E_INVALIDARG, ...) have no entry: they read the
// text of their Win32 error. SELFREG_E_TYPELIB and SELFREG_E_CLASS have none either, as on the
// platform, where they belong to the interface range that the COM support names by number.
constexpr MessageEntry kMessages[] = {
    {ERROR_SUCCESS, u"The operation succeeded.\r\n"},
    {ERROR_INVALID_FUNCTION, u"The function is not valid for this object.\r\n"},
    {ERROR_FILE_NOT_FOUND, u"The file could not be found.\r\n"},
    {ERROR_PATH_NOT_FOUND, u"The path could not be found.\r\n"},
    {ERROR_TOO_MANY_OPEN_FILES, u"Too many files are open; no further file can be opened now.\r\n"},
    {ERROR_ACCESS_DENIED, u"Access to the object was refused.\r\n"},
    {ERROR_INVALID_HANDLE, u"The handle does not name an open object.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY, u"There is not enough memory to carry out this request.\r\n"},
    {ERROR_BAD_FORMAT, u"The program or module has a format that is not valid.\r\n"},
    {ERROR_INVALID_ACCESS, u"The access requested is not valid for this object.\r\n"},
    {ERROR_INVALID_DATA, u"The data is not valid for this operation.\r\n"},
    {ERROR_OUTOFMEMORY, u"Memory ran out before the operation could finish.\r\n"},
    {ERROR_INVALID_DRIVE, u"The drive could not be found.\r\n"},
    {ERROR_NOT_SAME_DEVICE, u"The file cannot be moved to another device.\r\n"},
    {ERROR_NO_MORE_FILES, u"No further files match.\r\n"},
    {ERROR_WRITE_PROTECT, u"The medium does not allow writing.\r\n"},
    {ERROR_NOT_READY, u"The device is not ready for use.\r\n"},
    {ERROR_BAD_LENGTH, u"The length given for the request is wrong.\r\n"},
    {ERROR_SEEK, u"The position in the file or on the device could not be set.\r\n"},
    {ERROR_WRITE_FAULT, u"Writing to the device failed.\r\n"},
    {ERROR_READ_FAULT, u"Reading from the device failed.\r\n"},
    {ERROR_GEN_FAILURE, u"The device or the system failed to carry out the request.\r\n"},
    {ERROR_SHARING_VIOLATION,
     u"The file is in use by another process in a way that excludes this access.\r\n"},
    {ERROR_LOCK_VIOLATION, u"Part of the file is locked by another process.\r\n"},
    {ERROR_HANDLE_EOF, u"The end of the file was reached.\r\n"},
    {ERROR_HANDLE_DISK_FULL, u"The disk has no space left.\r\n"},
    {ERROR_NOT_SUPPORTED, u"This request is not supported.\r\n"},
    {ERROR_BAD_NETPATH, u"The network path could not be found.\r\n"},
    {ERROR_FILE_EXISTS, u"A file of that name exists already.\r\n"},
    {ERROR_INVALID_PARAMETER, u"A parameter is not valid.\r\n"},
    {ERROR_BROKEN_PIPE, u"The other end of the pipe has been closed.\r\n"},
    {ERROR_DISK_FULL, u"There is not enough space left on the disk.\r\n"},
    {ERROR_CALL_NOT_IMPLEMENTED, u"This function is not available on this system.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, u"The buffer given is too small for the data.\r\n"},
    {ERROR_INVALID_NAME, u"The syntax of the file, directory or volume name is wrong.\r\n"},
    {ERROR_MOD_NOT_FOUND, u"The module could not be found.\r\n"},
    {ERROR_PROC_NOT_FOUND, u"The procedure could not be found in the module.\r\n"},
    {ERROR_NEGATIVE_SEEK, u"The file position would lie before the start of the file.\r\n"},
    {ERROR_DIR_NOT_EMPTY, u"The directory still holds entries.\r\n"},
    {ERROR_BAD_PATHNAME, u"The path name is not valid.\r\n"},
    {ERROR_BUSY, u"The resource is in use.\r\n"},
    {ERROR_ALREADY_EXISTS, u"The object could not be created because it exists already.\r\n"},
    {ERROR_BAD_EXE_FORMAT, u"The file is not a valid program for this system.\r\n"},
    {ERROR_ENVVAR_NOT_FOUND, u"The environment variable could not be found.\r\n"},
    {ERROR_FILENAME_EXCED_RANGE, u"The file name or its extension is too long.\r\n"},
    {ERROR_FILE_TOO_LARGE, u"The file is too large for this operation.\r\n"},
    {ERROR_MORE_DATA, u"More data is available than the buffer holds.\r\n"},
    {WAIT_TIMEOUT, u"The wait ended because its time ran out.\r\n"},
    {ERROR_NO_MORE_ITEMS, u"There are no more items.\r\n"},
    {ERROR_DIRECTORY, u"The directory name is not valid.\r\n"},
    {ERROR_NOT_OWNER, u"The caller does not own the mutex it tried to release.\r\n"},
    {ERROR_PARTIAL_COPY, u"Only part of the request was carried out.\r\n"},
    {ERROR_MR_MID_NOT_FOUND, u"No text exists for this message number.\r\n"},
    {ERROR_INVALID_ADDRESS, u"The memory address is not valid.\r\n"},
    {ERROR_ARITHMETIC_OVERFLOW, u"The result does not fit in the range of its type.\r\n"},
    {ERROR_MUTANT_LIMIT_EXCEEDED, u"The mutex has been acquired too many times.\r\n"},
    {ERROR_ABANDONED_WAIT_0, u"The object waited for was abandoned by its owner.\r\n"},
    {ERROR_NOACCESS, u"The memory location cannot be accessed.\r\n"},
    {ERROR_INVALID_FLAGS, u"The flags are not valid.\r\n"},
    {ERROR_BADDB, u"The registry store is damaged.\r\n"},
    {ERROR_BADKEY, u"The registry key is not valid.\r\n"},
    {ERROR_CANTOPEN, u"The registry key could not be opened.\r\n"},
    {ERROR_CANTREAD, u"The registry key could not be read.\r\n"},
    {ERROR_CANTWRITE, u"The registry key could not be written.\r\n"},
    {ERROR_REGISTRY_CORRUPT, u"The registry is damaged and could not be recovered.\r\n"},
    {ERROR_REGISTRY_IO_FAILED, u"Reading or writing the registry failed.\r\n"},
    {ERROR_KEY_DELETED, u"The registry key has been deleted and cannot be changed.\r\n"},
    {ERROR_KEY_HAS_CHILDREN,
     u"The registry key has subkeys or values, which this operation does not allow.\r\n"},
    {ERROR_CHILD_MUST_BE_VOLATILE, u"A lasting subkey cannot be created below a volatile key.\r\n"},
    {ERROR_NO_UNICODE_TRANSLATION, u"The text holds a character that cannot be converted.\r\n"},
    {ERROR_DLL_INIT_FAILED, u"The module's initialisation routine failed.\r\n"},
    {ERROR_NOT_FOUND, u"The element could not be found.\r\n"},
    {ERROR_CANCELLED, u"The operation was cancelled by the user.\r\n"},
    {ERROR_UNKNOWN_REVISION, u"The revision level is not known.\r\n"},
    {ERROR_INVALID_ACL, u"The access control list is malformed.\r\n"},
    {ERROR_INVALID_SID, u"The security identifier is malformed.\r\n"},
    {ERROR_INVALID_SECURITY_DESCR, u"The security descriptor is malformed.\r\n"},
    {ERROR_ALLOTTED_SPACE_EXCEEDED,
     u"The security information does not fit in the space allotted to it.\r\n"},
    {ERROR_TIMEOUT, u"The operation did not finish in the time allowed.\r\n"},
    {ERROR_EVENTLOG_FILE_CORRUPT, u"The event log file is damaged or is not an event log.\r\n"},
    {ERROR_EVENTLOG_CANT_START, u"The event log could not be opened.\r\n"},
    {ERROR_DATATYPE_MISMATCH, u"The data is of the wrong type.\r\n"},
    {ERROR_UNSUPPORTED_TYPE, u"This data type is not supported.\r\n"},
    {RPC_S_SERVER_UNAVAILABLE, u"The remote server cannot be reached.\r\n"},
    {RPC_S_INVALID_BOUND, u"The array bounds are not valid.\r\n"},
    {ERROR_INVALID_USER_BUFFER, u"The buffer given is not valid for this request.\r\n"},
    {ERROR_RESOURCE_DATA_NOT_FOUND, u"The module holds no resources.\r\n"},
    {ERROR_RESOURCE_TYPE_NOT_FOUND, u"The module holds no resource of this type.\r\n"},
    {ERROR_RESOURCE_NAME_NOT_FOUND, u"The module holds no resource of this name.\r\n"},
    {ERROR_RESOURCE_LANG_NOT_FOUND, u"The module holds no resource in this language.\r\n"},
    {Hr(E_NOTIMPL), u"The method is not implemented.\r\n"},
    {Hr(E_NOINTERFACE), u"The object does not support this interface.\r\n"},
    {Hr(E_POINTER), u"A pointer is not valid.\r\n"},
    {Hr(E_ABORT), u"The operation was aborted.\r\n"},
    {Hr(E_FAIL), u"The operation failed for an unspecified reason.\r\n"},
    {Hr(E_UNEXPECTED), u"An unexpected failure occurred.\r\n"},
    {Hr(RPC_E_CHANGED_MODE), u"The thread's apartment model cannot be changed once it is set.\r\n"},
    {Hr(RPC_E_DISCONNECTED), u"The object has been disconnected from its clients.\r\n"},
    {Hr(RPC_E_SERVERCALL_RETRYLATER), u"The server is busy; try the call again later.\r\n"},
    {Hr(RPC_E_WRONG_THREAD), u"The interface belongs to another thread and cannot be used on this one.\r\n"},
    {Hr(DISP_E_UNKNOWNINTERFACE), u"The interface identifier is not known.\r\n"},
    {Hr(DISP_E_MEMBERNOTFOUND), u"No such member exists.\r\n"},
    {Hr(DISP_E_PARAMNOTFOUND), u"A parameter could not be found.\r\n"},
    {Hr(DISP_E_TYPEMISMATCH), u"The type of a value does not match.\r\n"},
    {Hr(DISP_E_UNKNOWNNAME), u"The name is not known.\r\n"},
    {Hr(DISP_E_NONAMEDARGS), u"Named arguments are not accepted.\r\n"},
    {Hr(DISP_E_BADVARTYPE), u"The variant type is not valid.\r\n"},
    {Hr(DISP_E_EXCEPTION), u"The call raised an exception.\r\n"},
    {Hr(DISP_E_OVERFLOW), u"The value does not fit in the target type.\r\n"},
    {Hr(DISP_E_BADINDEX), u"The index lies outside the valid range.\r\n"},
    {Hr(DISP_E_UNKNOWNLCID), u"The locale identifier is not known.\r\n"},
    {Hr(DISP_E_ARRAYISLOCKED), u"The array is locked.\r\n"},
    {Hr(DISP_E_BADPARAMCOUNT), u"The number of parameters is wrong.\r\n"},
    {Hr(DISP_E_PARAMNOTOPTIONAL), u"A required parameter is missing.\r\n"},
    {Hr(DISP_E_BADCALLEE), u"The object called is not valid.\r\n"},
    {Hr(DISP_E_NOTACOLLECTION), u"The object is not a collection.\r\n"},
    {Hr(TYPE_E_INVDATAREAD), u"Reading the type data failed.\r\n"},
    {Hr(TYPE_E_UNSUPFORMAT), u"The type library has a format that is not supported.\r\n"},
    {Hr(TYPE_E_REGISTRYACCESS), u"The registry entries of the type library could not be accessed.\r\n"},
    {Hr(TYPE_E_LIBNOTREGISTERED), u"The type library is not registered.\r\n"},
    {Hr(TYPE_E_INVALIDSTATE), u"The type information is in a state that does not allow this operation.\r\n"},
    {Hr(TYPE_E_WRONGTYPEKIND), u"The type information is of another kind than this operation needs.\r\n"},
    {Hr(TYPE_E_ELEMENTNOTFOUND), u"The element could not be found in the type information.\r\n"},
    {Hr(TYPE_E_CANTLOADLIBRARY), u"The type library or its module could not be loaded.\r\n"},
    {Hr(STG_E_FILENOTFOUND), u"The storage file could not be found.\r\n"},
    {Hr(OLE_E_BLANK), u"The object holds no data yet.\r\n"},
    {Hr(CLASS_E_NOAGGREGATION), u"This class cannot be created as part of an aggregate.\r\n"},
    {Hr(CLASS_E_CLASSNOTAVAILABLE), u"The class factory cannot supply the requested class.\r\n"},
    {Hr(REGDB_E_READREGDB), u"The registry could not be read for this class.\r\n"},
    {Hr(REGDB_E_WRITEREGDB), u"The registry could not be written for this class.\r\n"},
    {Hr(REGDB_E_KEYMISSING), u"A registry key for this class could not be found.\r\n"},
    {Hr(REGDB_E_INVALIDVALUE), u"A registry value for this class is not valid.\r\n"},
    {Hr(REGDB_E_CLASSNOTREG), u"The class is not registered.\r\n"},
    {Hr(REGDB_E_IIDNOTREG), u"The interface is not registered.\r\n"},
    {Hr(MK_E_UNAVAILABLE), u"The object is not available; it is not running.\r\n"},
    {Hr(CO_E_NOTINITIALIZED), u"COM has not been initialised on this thread.\r\n"},
    {Hr(CO_E_ALREADYINITIALIZED), u"COM has already been initialised on this thread.\r\n"},
    {Hr(CO_E_CLASSSTRING), u"The text is neither a valid class identifier nor a known ProgID.\r\n"},
    {Hr(CO_E_DLLNOTFOUND), u"The server module of the class could not be found.\r\n"},
    {Hr(CO_E_ERRORINDLL), u"The server module of the class is faulty.\r\n"},
    {Hr(CO_E_OBJNOTCONNECTED), u"The object is not connected to its server.\r\n"},
    {Hr(CO_E_SERVER_EXEC_FAILURE), u"The server could not be started.\r\n"},
};

constexpr bool IsWellFormed() {
  for (size_t i = 0; i < std::size(kMessages); ++i) {
    if (i > 0 && kMessages[i - 1].id >= kMessages[i].id) return false;  // sorted, no duplicates
    if (!std::u16string_view(kMessages[i].text).ends_with(u"\r\n")) return false;
  }
  return true;
}
static_assert(IsWellFormed(), "message table must be sorted by number and every text end in CR LF");

}  // namespace

const WCHAR* FindSystemMessage(DWORD id) {
  const auto* end = std::end(kMessages);
  const auto* it = std::lower_bound(std::begin(kMessages), end, id,
                                    [](const MessageEntry& e, DWORD v) { return e.id < v; });
  return it != end && it->id == id ? it->text : nullptr;
}

}  // namespace qcompat
