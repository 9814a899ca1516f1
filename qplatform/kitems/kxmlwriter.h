// The XML writer: an object's snapshot as the text of the XML form (XMLFORMAT.md), made with
// CQXmlNode. Nested objects are written from their own snapshots, taken as the writer reaches
// them.
#pragma once

#include "kcontent.h"
#include "kobjectinternal.h"
#include "qlib/qutilitylib/qwstring.h"

// self is the object the snapshot is of. Raises CQException when an object meets itself below
// itself (KERR_CYCLE, made by concurrent changes), when nesting goes deeper than the XML form can
// be read back (KERR_TOO_DEEP), and for an entry of another component (KERR_NOT_SAVABLE). Hold
// no lock: it asks nested objects for their snapshots.
CQWString KWriteXml(const SKSnapshot& snapshot, IKObjectInternal* self);
