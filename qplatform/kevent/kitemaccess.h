// The items library's item as the component makes it from XML text: a new item through the item
// interface, then the text loaded into it. Both run on the calling thread, which must have
// initialised COM. Failures are raised: the creation's as the CQException of
// CQCOMUtils::CreateObject, the others as COM errors.
#pragma once

#include "kitems.h"
#include "qlib/qutilitylib/qcomptr.h"

// A new item (KItemsLib::KItem) through its item interface; null when the new object does not
// offer that interface. Any other failure of the query is raised with its HRESULT.
CQComPtr<IKItem> KNewItem();

// Loads the XML text into the item; a failure is raised with its HRESULT and the item's error
// information, under the identity of IKObject, which declares the operation.
void KLoadItem(IKItem* pItem, BSTR bstrXML);
