// An attribute of an XML element: a name, a value and the element that owns it.
#pragma once

#include "qlib/qutilitylib/qwstring.h"

class CQXmlNode;

struct CQXmlAttribute {
  CQWString strName;
  CQWString strValue;
  CQXmlNode* pOwner = nullptr;  // not owned; the element deletes its attributes
};
