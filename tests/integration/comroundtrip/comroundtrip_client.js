// The round-trip server's script client, run by cscript: late-bound calls through the server's
// type library, and its failure arriving as a script error with the exception's XML. Prints one
// line per failed check, and "all checks held" only when every check ran and held (the platform's
// cscript exits 0 even when a script stops on an error, so the test reads that line).
var failures = 0;
function check(held, what) {
  if (!held) {
    WScript.Echo("FAILED: " + what);
    failures++;
  }
}

function run() {
  var server = new ActiveXObject("QLibTest.RoundTrip");
  check(server.Add(40, 2) === 42, "Add(40, 2) gave " + server.Add(40, 2));
  check(server.Add("40", 2) === 42, "Add(\"40\", 2): the type library does not coerce the text");

  var E_QEXCEPTION = 0x80045D53 | 0;
  var raised = false;
  try {
    server.Fail("no <way> & \"never\"");
  } catch (e) {
    raised = true;
    check(e.number === E_QEXCEPTION, "Fail raised " + (e.number >>> 0).toString(16));
    check(e.description.indexOf("<description>no &lt;way&gt; &amp; &quot;never&quot;</description>") >= 0,
          "the description does not carry the reason as XML: " + e.description);
    check(e.description.indexOf("<sourcefunction>CRoundTrip::Fail</sourcefunction>") >= 0,
          "the description does not name the method: " + e.description);
  }
  check(raised, "Fail did not raise");
}

try {
  run();
} catch (e) {
  check(false, "the script stopped: " + (e.number >>> 0).toString(16) + " " + e.description);
}
if (failures === 0) WScript.Echo("all checks held");
WScript.Quit(failures === 0 ? 0 : 1);
