// The codes of the items library's own error entries, raised as CQException through the method
// guard (QLib's guard and parameter codes are in qerrorcodes.h).
#pragma once

inline constexpr int KERR_VALUE_TYPE = 4001;         // a value of a type the library cannot hold
inline constexpr int KERR_CYCLE = 4002;              // an object would contain itself
inline constexpr int KERR_XML_SYNTAX = 4003;         // text that is not well-formed XML
inline constexpr int KERR_XML_CONTENT = 4004;        // well-formed XML that is not this library's form
inline constexpr int KERR_INDEX = 4005;              // a position outside the entries
inline constexpr int KERR_TOO_DEEP = 4006;           // nested deeper than the XML form can hold
inline constexpr int KERR_NOT_SAVABLE = 4007;        // an entry the XML form cannot hold
inline constexpr int KERR_RESERVED_ARGUMENT = 4008;  // a reserved argument that was given
inline constexpr int KERR_CREATE = 4009;             // a new object could not be made
