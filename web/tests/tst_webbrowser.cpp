// End to end in a real browser: headless Chromium logs in through the form and renders the frame
// pages, the record calendar with its icons among them. A small page of the test's own, put into the test's WWW folder,
// drives the site in a frame and writes what the frames show into its own DOM, which Chromium prints.
#include "SeedRows.h"
#include "TestDatabase.h"
#include "WebTestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

namespace {

// Drives a real headless Chromium against a running web process and checks what the frame pages
// show. The test seeds a fresh database with one staff member and two sign records, copies the
// site's WWW folder into the test home and saves DriverPage beside it, so the driver shares the
// site's origin and its script may read the frames' documents. The script logs in through the
// form, records text, images, layout and colours as name=value lines, follows the menu to the new
// request form, then measures each page at 390 pixels wide. Chromium prints the final DOM, and the
// test parses the result element into a map.
const char *const DriverPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>driver</title></head>
<body>
<iframe id="site" src="Index.htm" style="width:1100px;height:720px"></iframe>
<pre id="result">waiting</pre>
<script>
const site = document.getElementById('site');
const result = document.getElementById('result');
const lines = [];
let step = 0;
const frame = name => site.contentDocument.querySelector('iframe[name=' + name + ']');
const within = outer => name => outer.contentDocument.querySelector('iframe[name=' + name + ']');
const text = f => f && f.contentDocument && f.contentDocument.body ? f.contentDocument.body.innerText.replace(/\s+/g, ' ').trim() : 'missing';
const loaded = f => f && f.contentDocument && f.contentDocument.readyState === 'complete' && f.contentWindow.location.href !== 'about:blank';
function whenLoaded(names, then, tries = 0, get = frame) {
  if (names.every(n => loaded(get(n))) || tries > 150) then(); else setTimeout(() => whenLoaded(names, then, tries + 1, get), 100);
}
function whenAt(f, path, then, tries = 0) {
  if ((f.contentWindow.location.pathname === path && f.contentDocument.readyState === 'complete') || tries > 150) then();
  else setTimeout(() => whenAt(f, path, then, tries + 1), 100);
}
// The colour behind an element: its own background, else that of the nearest ancestor with one.
function backgroundOf(element) {
  for (let e = element; e; e = e.parentElement) {
    const colour = e.ownerDocument.defaultView.getComputedStyle(e).backgroundColor;
    if (colour !== 'rgba(0, 0, 0, 0)' && colour !== 'transparent') return colour;
  }
  return 'rgb(255, 255, 255)';
}
// What a phone shows of a page: whether it fits the width, whether it asks not to be zoomed out,
// and the smallest text on it in pixels.
function phoneView(doc) {
  const root = doc.documentElement;
  const viewport = doc.querySelector('meta[name=viewport]');
  let smallest = 100;
  for (const e of doc.body.querySelectorAll('*'))
    if ([...e.childNodes].some(n => n.nodeType === 3 && n.textContent.trim()))
      smallest = Math.min(smallest, parseFloat(doc.defaultView.getComputedStyle(e).fontSize));
  return (root.scrollWidth <= root.clientWidth + 1 ? 'fits' : 'wider:' + root.scrollWidth) + '/' +
         (viewport && viewport.content.includes('width=device-width') ? 'viewport' : 'noviewport') + '/' + smallest;
}
site.addEventListener('load', () => {
  if (step++ > 0) return;
  const form = site.contentDocument;
  form.getElementById('LoginName').value = 'zhang';
  form.getElementById('Password').value = 'secret1';
  form.querySelector('input[type=submit]').click();
  setTimeout(function waitForMain(tries = 0) {
    if (site.contentWindow.location.pathname !== '/Main.htm' && tries < 150) { setTimeout(() => waitForMain(tries + 1), 100); return; }
    whenLoaded(['topFrame', 'leftFrame', 'rightFrame', 'bottomFrame'], report);
  }, 100);
});
function report() {
  lines.push('page=' + site.contentWindow.location.pathname);
  for (const name of ['topFrame', 'leftFrame', 'rightFrame', 'bottomFrame']) lines.push(name + '=' + text(frame(name)));
  const menu = [...frame('leftFrame').contentDocument.images];
  lines.push('menu=' + menu.length + ' drawn=' + menu.filter(i => i.complete && i.naturalWidth === 120).length);
  // The record calendar of the working area: three period icons in every day cell.
  const icons = [...frame('rightFrame').contentDocument.querySelectorAll('table.calendar img')];
  lines.push('calendar=' + icons.length + ' drawn=' + icons.filter(i => i.complete && i.naturalWidth === 26).length +
             ' icons=' + [...new Set(icons.map(i => i.getAttribute('src')))].sort().join(','));
  // The totals below the calendar are in sight without scrolling.
  const recordDoc = frame('rightFrame').contentDocument;
  lines.push('totalsBottom=' + Math.ceil(recordDoc.querySelector('table.totals').getBoundingClientRect().bottom) +
             ' frameHeight=' + frame('rightFrame').contentWindow.innerHeight);
  // The menu opens the leave list in the working area.
  const right = frame('rightFrame');
  const before = right.contentWindow.location.href;
  frame('leftFrame').contentDocument.querySelector('a[href^="Leave.htm"]').click();
  (function waitForList(tries = 0) {
    if ((right.contentWindow.location.href === before || right.contentDocument.readyState !== 'complete') && tries < 150) {
      setTimeout(() => waitForList(tries + 1), 100); return;
    }
    lines.push('list=' + text(right));
    // The way to a new request: its colours, and where it leads.
    const button = [...right.contentDocument.querySelectorAll('a')].find(a => a.textContent.trim() === '新的申请');
    const style = right.contentWindow.getComputedStyle(button);
    lines.push('button=' + style.color + ';' + backgroundOf(button) + ';' + backgroundOf(right.contentDocument.body));
    button.click();
    whenAt(right, '/LeaveAdd1.htm', () => {
      lines.push('buttonOpens=' + right.contentWindow.location.pathname);
      phone();
    });
  })();
}
// The same frame page 390 pixels wide, as on a phone.
function phone() {
  const small = document.createElement('iframe');
  small.style = 'width:390px;height:844px;border:0';
  small.src = 'Main.htm' + site.contentWindow.location.search;
  document.body.appendChild(small);
  const get = within(small);
  const names = ['topFrame', 'leftFrame', 'rightFrame', 'bottomFrame'];
  small.addEventListener('load', () => whenLoaded(names, () => {
    lines.push('phone:frames=' + phoneView(small.contentDocument));
    for (const name of names) lines.push('phone:' + name + '=' + phoneView(get(name).contentDocument));
    const pages = ['Leave.htm', 'Replace.htm', 'Time.htm', 'LeaveAdd1.htm'];
    (function next() {
      const page = pages.shift();
      if (!page) { result.textContent = lines.join('\n'); return; }
      get('rightFrame').contentWindow.location.href = page + small.contentWindow.location.search;
      whenAt(get('rightFrame'), '/' + page, () => { lines.push('phone:' + page + '=' + phoneView(get('rightFrame').contentDocument)); next(); });
    })();
  }, 0, get), {once: true});
}
</script>
</body></html>
)";

// Text content as Chromium serialises it: only these entities occur in it.
QString UnescapeText(QString text)
{
    // &amp; is replaced last so escaped text stays literal: "&amp;lt;" matches no earlier pattern,
    // since its ampersand is followed by "amp", and only then becomes "&lt;"; replacing &amp;
    // first would turn it into "<".
    return text.replace("&lt;", "<").replace("&gt;", ">").replace("&nbsp;", " ").replace("&amp;", "&");
}

} // namespace

// One end-to-end test that needs a chromium executable on the path and is skipped without one.
class TestWebBrowser : public QObject {
    Q_OBJECT
private slots:
    void logsInThroughTheFormAndRendersTheFramePages()
    {
        const QString chromium = QStandardPaths::findExecutable("chromium");
        if (chromium.isEmpty())
            QSKIP("chromium is not installed (scripts/setup installs it)");

        // Each run gets a new database, seeded, plus the staff member whose login name and
        // password the driver script types into the form.
        TTestDatabase test;
        QVERIFY2(test.Create(), qPrintable(test.Error));
        TRWDatabaseClass database;
        QVERIFY(database.Connect(test.Settings));
        QVERIFY(SeedDatabase(database));
        const int zhang = AddStaff(database, "zhang", QStringLiteral("张三"), "secret1", 7);
        QVERIFY(zhang > 0);
        // On time with the sign-out on the month's first Monday.
        QDate monday = QDate::currentDate().addDays(1 - QDate::currentDate().day());
        while (monday.dayOfWeek() != Qt::Monday)
            monday = monday.addDays(1);
        // Two records on that Monday at 07:50 and 11:40, pass type 1; the calendar check below
        // expects exactly three distinct icon sources.
        for (const QTime &time : {QTime(7, 50), QTime(11, 40)})
            QVERIFY(database.InsertRow({LogList::UserID, LogList::RecordTime, LogList::MachineID, LogList::PassType},
                                       {zhang, QDateTime(monday, time), 1, 1}));

        // The site is served from the test's own copy, so adding Driver.htm changes nothing next
        // to the built program.
        const QString www = QDir(test.Home).filePath("WWW");
        QVERIFY(CopyFolder(QDir(QCoreApplication::applicationDirPath()).filePath("WWW"), www));
        QFile driver(QDir(www).filePath("Driver.htm"));
        QVERIFY(driver.open(QIODevice::WriteOnly));
        driver.write(DriverPage);
        driver.close();

        TWebProcess web;
        // web.Port, used in the address below, is the port the started process listens on.
        QVERIFY2(web.Start(WebDatabaseSettings(test.Settings)), qPrintable(web.Error));

        QTemporaryDir profile;
        QProcess browser;
        // A temporary profile keeps runs apart; --virtual-time-budget lets the page's timers
        // advance up to 20 seconds of virtual time before --dump-dom prints the DOM to standard
        // output.
        browser.start(chromium, {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                 "--user-data-dir=" + profile.path(), "--virtual-time-budget=20000", "--dump-dom",
                                 QStringLiteral("http://127.0.0.1:%1/Driver.htm").arg(web.Port)});
        // Two minutes of real time, well above the 20-second virtual budget, to cover browser
        // start-up.
        QVERIFY(browser.waitForFinished(120000));
        const QString dom = QString::fromUtf8(browser.readAllStandardOutput());
        // DotMatchesEverythingOption is needed because the result text spans many lines.
        const QRegularExpressionMatch found =
            QRegularExpression("<pre id=\"result\">(.*)</pre>", QRegularExpression::DotMatchesEverythingOption)
                .match(dom);
        // On failure, the first 2000 characters of the DOM and of standard error show where the
        // driver stopped.
        QVERIFY2(found.hasMatch(),
                 qPrintable(dom.left(2000) + QString::fromUtf8(browser.readAllStandardError()).left(2000)));
        const QString result = UnescapeText(found.captured(1));
        QMap<QString, QString> shown;
        // The key is the text before the first '=', the value everything after it, so "menu=8
        // drawn=8" gives key "menu" and value "8 drawn=8".
        for (const QString &line : result.split('\n'))
            shown.insert(line.section('=', 0, 0), line.section('=', 1));

        QCOMPARE(shown.value("page"), QString("/Main.htm"));
        QVERIFY2(shown.value("topFrame").contains(QStringLiteral("张三，您好！")), qPrintable(result));
        // The greeting frame shows today's date in the year, month, day form with leading zeros.
        QVERIFY(shown.value("topFrame").contains(QDate::currentDate().toString(QStringLiteral("yyyy年MM月dd日"))));
        // Eight menu images, each loaded with a natural width of 120 pixels.
        QCOMPARE(shown.value("menu"), QString("8 drawn=8"));
        QVERIFY2(shown.value("rightFrame").contains(QStringLiteral("考勤记录")), qPrintable(result));
        QVERIFY(shown.value("rightFrame")
                    .contains(
                        QStringLiteral("%1年%2月").arg(QDate::currentDate().year()).arg(QDate::currentDate().month())));
        // Three period icons per day cell, all loaded at 26 pixels wide: a 30-day month gives "90
        // drawn=90 icons=".
        const int days = QDate::currentDate().daysInMonth();
        QVERIFY2(shown.value("calendar").startsWith(QStringLiteral("%1 drawn=%1 icons=").arg(3 * days)),
                 qPrintable(result));
        // The driver lists each icon source once, sorted, so this is the exact set the month
        // shows.
        QCOMPARE(shown.value("calendar").section("icons=", 1).split(','),
                 QStringList({"Images/Sign0.gif", "Images/Sign4.gif", "Images/SignNULL.gif"}));
        QVERIFY(shown.value("bottomFrame").contains(QStringLiteral("网络考勤系统")));
        QVERIFY2(shown.value("list").contains(QStringLiteral("请假出差")) &&
                     shown.value("list").contains(QStringLiteral("新的申请")),
                 qPrintable(result));
        // The literal "[SID]" must appear nowhere in the recorded text.
        QVERIFY(!result.contains("[SID]"));

        // The calendar is as compact as its icons: the totals below it are in sight.
        const QStringList heights = shown.value("totalsBottom").split(" frameHeight=");
        // The totals table's bottom edge must be positive and no lower than the working frame's
        // inner height, so it is in view without scrolling.
        QVERIFY2(heights.size() == 2 && heights.at(0).toInt() > 0 && heights.at(0).toInt() <= heights.at(1).toInt(),
                 qPrintable(result));
        // "新的申请" stands out from what is behind it and leads to the form.
        const QStringList colours = shown.value("button").split(';');
        // Three colours: the button's text, the background behind the button and the one behind
        // the page body; the middle one must differ from both neighbours.
        QVERIFY2(colours.size() == 3 && colours.at(0) != colours.at(1) && colours.at(1) != colours.at(2),
                 qPrintable(result));
        QCOMPARE(shown.value("buttonOpens"), QString("/LeaveAdd1.htm"));
        // 390 pixels wide: every page fits, keeps the phone from zooming out, and no text is smaller than 11 pixels.
        int phonePages = 0;
        // Only keys starting with "phone:" count: the frame page, its four frames and four pages
        // loaded into the working frame, nine in all, each key unique in the map.
        for (auto page = shown.cbegin(); page != shown.cend(); ++page) {
            if (!page.key().startsWith("phone:"))
                continue;
            ++phonePages;
            const QStringList view = page.value().split('/');
            // Each phone view reads "fits/viewport/size": no horizontal overflow, a device-width
            // viewport, and a smallest text size of at least 11 pixels.
            QVERIFY2(view.size() == 3 && view.at(0) == "fits" && view.at(1) == "viewport" &&
                         view.at(2).toDouble() >= 11,
                     qPrintable(page.key() + "=" + page.value()));
        }
        QCOMPARE(phonePages, 9);
    }
};

QTEST_GUILESS_MAIN(TestWebBrowser)
#include "tst_webbrowser.moc"
