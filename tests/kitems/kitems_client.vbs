' The items library's script client, run by cscript after regsvr32 registered the DLL: the
' classes created by ProgID and called late-bound through the registered type library, as a
' VBScript author uses them. Prints one line per check, and "all checks held" only when every
' check ran and held (the platform's cscript exits 0 even when a script stops on an error, so the
' test reads that line).
Option Explicit

Const E_QEXCEPTION = &H80045D53
Dim failures
failures = 0

Sub Check(held, what)
  If held Then
    WScript.Echo "held: " & what
  Else
    WScript.Echo "FAILED: " & what
    failures = failures + 1
  End If
End Sub

' A text with markup, quotes, letters beyond ASCII, white space the reader must keep and an
' embedded NUL. Chr, since wine's VBScript has no ChrW: its letters are those of the ANSI code
' page, 1252 in the prefix (Chr(228) is U+00E4, Chr(128) U+20AC); lone surrogates and pairs are
' left to kitems_client, which sets them through the interfaces.
Function AwkwardText()
  AwkwardText = "<order id=""7""> & 'Ann' " & Chr(228) & Chr(128) & vbTab & vbCrLf & "end" & Chr(0) & "x"
End Function

' A value for a line of output: a text by its length, since it may hold line breaks and NULs.
Function Shown(value)
  If VarType(value) = vbString Then
    Shown = Len(value) & " characters"
  Else
    Shown = CStr(value)
  End If
End Function

' The named values of the order, one of each type a script makes, besides the nested objects.
Function ValueNames()
  ValueNames = Array("Empty", "Null", "Byte", "Integer", "Long", "Single", "Double", "Huge", "Currency", _
                     "Date", "Day", "True", "False", "Text", "EmptyText")
End Function

Function NewOrder()
  Dim order, customer, lines
  Set order = CreateObject("KItemsLib.KItem")
  order.TypeName = "Order"
  order("Empty") = Empty
  order("Null") = Null
  order("Byte") = CByte(255)
  order("Integer") = CInt(-32768)
  order("Long") = &H80000000
  order("Single") = CSng(0.1)
  order("Double") = 0.1
  order("Huge") = 1.7976931348623157E+308
  order("Currency") = CCur(-12345.6789)
  order("Date") = CDate(DateSerial(2024, 5, 17) + TimeSerial(13, 45, 30))
  order("Day") = DateSerial(1899, 12, 29)
  order("True") = True
  order("False") = False
  order.Value("Text") = AwkwardText()
  order("EmptyText") = ""

  Set customer = CreateObject("KItemsLib.KItem.1")
  customer.TypeName = "Customer"
  customer("Name") = "Ann " & Chr(197) & "str" & Chr(246) & "m"
  Set order("Customer") = customer

  Set lines = CreateObject("KItemsLib.KEnum")
  lines.Add 2.5
  lines.Add customer
  Set order.Value("Lines") = lines
  Set NewOrder = order
End Function

Sub RoundTrip()
  Dim order, back, xml, name, lines
  Set order = NewOrder()
  Check order.Count = 17, "the order holds 17 values (" & order.Count & ")"
  Check order.HasValue("CUSTOMER"), "names match without regard to case"
  Check InStr(order.ToString(), "Order{Empty=Empty, Null=Null, Byte=255, Integer=-32768,") = 1, _
        "the text form: " & order.ToString()

  xml = order.SaveToXML()
  Set back = CreateObject("KItemsLib.KItem")
  back.LoadFromXML xml
  Check back.SaveToXML() = xml, "saving what was loaded gives the same XML"
  Check back.TypeName = "Order", "the type name came back (" & back.TypeName & ")"
  For Each name In ValueNames()
    Check VarType(back(name)) = VarType(order(name)), _
          name & " came back with its type (" & VarType(back(name)) & ", set as " & VarType(order(name)) & ")"
    If IsNull(order(name)) Or IsEmpty(order(name)) Then
      Check IsNull(back(name)) = IsNull(order(name)) And IsEmpty(back(name)) = IsEmpty(order(name)), _
            name & " came back as Null or Empty as it was set"
    Else
      Check back(name) = order(name), name & " came back equal (" & Shown(back(name)) & ")"
    End If
  Next
  Check back("Text") = AwkwardText() And Len(back("Text")) = Len(AwkwardText()), _
        "the awkward text came back unit for unit"
  Check IsObject(back("Customer")), "the customer came back as an object"
  Check back("Customer")("Name") = order("Customer")("Name"), "the nested customer's name came back"
  Check back("Customer").TypeName = "Customer", "the nested customer's type name came back"
  Set lines = back("Lines")
  Check lines.Count = 2, "the nested enumeration holds its 2 entries"
  Check lines(0) = 2.5 And VarType(lines(0)) = vbDouble, "the enumeration's number came back"
  Check lines.Item(1).SaveToXML() = order("Customer").SaveToXML(), "the enumeration's item came back"
End Sub

Sub Enumeration()
  Dim entries, entry, seen, walked
  Set entries = CreateObject("KItemsLib.KEnum")
  entries.Add "b"
  entries.Add "c"
  entries.Add "a", 0
  Check entries.Count = 3, "Add appends, or inserts before a position: 3 entries (" & entries.Count & ")"
  Check entries.Item(0) = "a" And entries.Item(1) = "b", "Item(0) and Item(1) are a and b"
  Check entries(2) = "c", "Item is the default member: entries(2) is c"
  entries.Add CreateObject("KItemsLib.KItem")
  Check IsObject(entries(3)), "an item added is held as an object"

  seen = ""
  walked = 0
  For Each entry In entries
    walked = walked + 1
    If IsObject(entry) Then
      seen = seen & "{" & entry.TypeName & "}"
    Else
      seen = seen & entry
    End If
    ' The walk goes over the entries as they were when it began.
    entries.Add "late"
  Next
  Check walked = 4 And seen = "abc{}", "For Each walks the 4 entries in order (" & seen & ")"
  Check entries.Count = 8, "what was added during the walk is there afterwards (" & entries.Count & ")"
  entries.Remove 0
  Check entries(0) = "b" And entries.Count = 7, "Remove takes out the first entry"
End Sub

' A member's failure arrives as a script error whose description is the library's error, as XML.
Sub Errors()
  Dim item, before, number, description, source
  Set item = CreateObject("KItemsLib.KItem")
  item("Id") = CLng(42)
  before = item.SaveToXML()

  On Error Resume Next
  item.LoadFromXML "<item type=""Order"">" & vbLf & "  <i4 name=""Id"">7</bstr>" & vbLf & "</item>"
  number = Err.Number
  description = Err.Description
  source = Err.Source
  On Error GoTo 0
  Check number = E_QEXCEPTION, "LoadFromXML of malformed text raises E_QEXCEPTION (" & Hex(number) & ")"
  Check source = "KItemsLib.KItem.1", "the error's source is the class (" & source & ")"
  ' The description is the error as XML: its own text escaped.
  Check InStr(description, "<description>Line 2, column 18 of the XML text: ") > 0 And _
        InStr(description, "&lt;/bstr&gt;") > 0, "the description says where the text is wrong and what: " & description
  Check item.SaveToXML() = before, "the failed load left the item as it was"

  On Error Resume Next
  item("List") = Array(1, 2)
  number = Err.Number
  description = Err.Description
  On Error GoTo 0
  Check number = E_QEXCEPTION, "an array as a value is refused (" & Hex(number) & ")"
  Check InStr(description, "VT_ARRAY | VT_VARIANT") > 0, "the refusal names the array's type: " & description
  Check Not item.HasValue("List"), "the refused value was not stored"
End Sub

' A step that stopped on an error is a failure of its own; the next step still runs.
Sub Stopped(stepName)
  If Err.Number <> 0 Then Check False, stepName & " stopped: " & Hex(Err.Number) & " " & Err.Description
  Err.Clear
End Sub

On Error Resume Next
RoundTrip
Stopped "RoundTrip"
Enumeration
Stopped "Enumeration"
Errors
Stopped "Errors"
On Error GoTo 0
If failures = 0 Then WScript.Echo "all checks held"
WScript.Quit failures
