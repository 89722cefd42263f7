// quarvex: the finder's window.
#include <QApplication>
#include <QCommandLineParser>
#include <QMouseEvent>
#include <QTextStream>
#include <cstdio>
#include <memory>

#include "app/apply/default_credentials.h"
#include "app/finder_app.h"
#include "app/finder_dlg.h"
#include "platform/system_socket_layer.h"
#include "res/strings.h"
#include "sim/demo_network.h"
#include "sim/demo_web.h"

namespace {

// Reads raw argv, so it works before QApplication exists. It compares whole arguments and starts
// at 1 to skip the program name.
bool HasOption(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc; ++i) {
    if (qstrcmp(argv[i], name) == 0) return true;
  }
  return false;
}

// Clicks a row of the list as a user would: press and release on it.
void ClickRow(CListCtrl* list, int row) {
  // QMouseEvent carries the point twice, relative to the receiving widget and to the screen, so
  // the row's centre is mapped from the viewport.
  const QPoint at = list->RowRect(row).center();
  QWidget* target = list->viewport();
  const QPointF local(at), global(target->mapToGlobal(at));
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  // The last button argument is the state after the event: left is still held after the press,
  // nothing after the release.
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  // sendEvent delivers at once, so the list has handled both events when this returns.
  QApplication::sendEvent(target, &press);
  QApplication::sendEvent(target, &release);
}

}  // namespace

int main(int argc, char** argv) {
  const res::VersionInfo& version = res::Version();
  // Answered before QApplication is built, so printing the version needs no display either.
  if (HasOption(argc, argv, "--version")) {
    std::printf("%s %s\n%s\nCompany: %s\nInternal name: %s\n", version.productName,
                res::DottedVersion(), version.fileDescription, version.companyName,
                version.internalName);
    return 0;
  }
  // A picture of the window needs no display.
  if (HasOption(argc, argv, "--screenshot") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    // Must come before the QApplication constructor, which picks the platform plugin. A value the
    // user has already set is kept.
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication application(argc, argv);
  QApplication::setStyle("Fusion");

  QCommandLineParser parser;
  parser.setApplicationDescription(QString("%1: finds the network video recorders on every IPv4 "
                                           "network this host is attached to.")
                                       .arg(version.productName));
  parser.addHelpOption();
  QCommandLineOption versionOption("version", "Show the version information and exit.");
  QCommandLineOption demoOption(
      "demo", "Run on the built-in simulated network instead of the host's own.");
  QCommandLineOption screenshotOption(
      "screenshot", "Build the window offscreen, run the first search, save it as a PNG and exit.",
      "FILE");
  QCommandLineOption clickOption("click", "With --screenshot: click this row first.", "ROW");
  parser.addOptions({versionOption, demoOption, screenshotOption, clickOption});
  // parse() only reports errors, where process() would exit by itself; that leaves the message and
  // the exit status 2 to this function, and help has to be handled below.
  if (!parser.parse(QApplication::arguments())) {
    std::fprintf(stderr, "quarvex: %s (see --help)\n", qPrintable(parser.errorText()));
    return 2;
  }
  // showHelp ends the process and does not return.
  if (parser.isSet("help")) parser.showHelp(0);
  bool clickOk = true;
  // -1 stands for no click. Text such as "abc" makes toInt clear clickOk, which ends in status 2
  // below.
  const int clickRow = parser.isSet(clickOption) ? parser.value(clickOption).toInt(&clickOk) : -1;
  if (!clickOk || (parser.isSet(clickOption) && !parser.isSet(screenshotOption))) {
    std::fprintf(stderr, "quarvex: --click takes a row number and goes with --screenshot\n");
    return 2;
  }

  // Declared before app so that they outlive it: locals are destroyed in reverse order, app first,
  // then demoWeb, then the network demoWeb was built on.
  std::unique_ptr<sim::SimNetwork> demo;
  std::unique_ptr<sim::DemoWeb> demoWeb;
  if (parser.isSet(demoOption)) {
    demo = std::make_unique<sim::SimNetwork>(sim::SimNetwork::Clock::kReal);
    sim::BuildDemoNetwork(*demo);
    demo->Install();
    demoWeb = std::make_unique<sim::DemoWeb>(*demo);
    // Not fatal: the demo goes on with its simulated network.
    if (!demoWeb->Start()) std::fprintf(stderr, "quarvex: the demo's web pages cannot be served\n");
    InstallLauncherPlatform(demoWeb->Platform());
  } else {
    InstallSocketLayer(SystemSocketLayer());
  }

  apply::DefaultCredentials();  // the settings are read at start-up

  CFinderApp app;
  if (!parser.isSet(screenshotOption)) {
    app.InitInstance();
    return app.socketsFailed() ? 1 : 0;
  }

  CFinderDlg* dialog = app.StartModeless();
  if (!dialog) return 1;
  if (clickRow >= 0) {
    // Rows count from zero: with three rows found, 2 is the last one accepted and 3 is refused.
    if (clickRow >= dialog->m_list->GetItemCount()) {
      std::fprintf(stderr, "quarvex: there is no row %d (the search found %d)\n", clickRow,
                   dialog->m_list->GetItemCount());
      return 2;
    }
    ClickRow(dialog->m_list, clickRow);
  }
  // Runs the events still queued after the click, so that their effect is in the picture.
  QApplication::processEvents();
  const QString file = parser.value(screenshotOption);
  if (!dialog->grab().save(file, "PNG")) {
    std::fprintf(stderr, "quarvex: cannot write %s\n", qPrintable(file));
    return 1;
  }
  return 0;
}
