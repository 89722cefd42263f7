// Start-up benchmark: how long the finder takes from process start until its
// main dialog is first shown, and how much memory it holds at its peak, side
// by side with a bare Qt dialog of the same widgets that this program builds
// itself.  A figure-printing program, not a test.
//
//   startup-bench [--samples N]        runs the comparison (default 15 samples)
//   startup-bench --child quarvex|bare one start-up, as the comparison runs it
//
// Each sample starts this same executable again (fork, then exec of
// /proc/self/exe) once per program, on the offscreen platform.  The parent
// takes its clock just before the fork; the child writes one line to a pipe
// once its dialog has been shown and the events that showing posted have been
// processed, then exits; the time the parent reads that line is the end of
// the start-up.  wait4() then gives the child's peak resident set.
//
// The finder runs on the simulated network with the virtual clock and no
// local address: the first search, which runs before the dialog is shown,
// then has no address to search on and waits for nothing, so the figure is
// the cost of the window side's start-up itself.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/finder_app.h"
#include "app/finder_dlg.h"
#include "sim/sim_network.h"

namespace {

// A child that has not shown its dialog by then is taken as hung.
constexpr int kChildTimeoutMs = 30000;
constexpr int kDefaultSamples = 15;
constexpr int kMaxSamples = 1000;

// ---------------------------------------------------------------- the child

// Sees the first Show of a top-level dialog, or the first Expose of its
// window, whichever comes first; then lets the events that showing posted
// (the expose, the first paint) be processed once and reports on stdout.
class FirstShowFilter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (dialog_ == nullptr &&
        (event->type() == QEvent::Show || event->type() == QEvent::Expose)) {
      dialog_ = DialogOf(watched);
      if (dialog_ != nullptr) {
        QTimer::singleShot(0, qApp, [this] {
          QCoreApplication::processEvents();
          Report();
          QCoreApplication::exit(0);
        });
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  static QDialog* DialogOf(QObject* watched) {
    if (auto* widget = qobject_cast<QWidget*>(watched)) {
      return widget->isWindow() ? qobject_cast<QDialog*>(widget) : nullptr;
    }
    if (auto* window = qobject_cast<QWindow*>(watched)) {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->windowHandle() == window) return qobject_cast<QDialog*>(top);
      }
    }
    return nullptr;
  }

  // One line: what was shown, so the parent can see that both programs
  // showed a dialog of the same size and about the same number of widgets.
  void Report() const {
    const int widgets = static_cast<int>(dialog_->findChildren<QWidget*>().size());
    std::printf("shown size=%dx%d widgets=%d\n", dialog_->width(), dialog_->height(), widgets);
    std::fflush(stdout);
  }

  QDialog* dialog_ = nullptr;
};

// The finder's start-up as its main() begins it (the application object and
// style are made by RunChild), on a simulated network with no local address,
// then CFinderApp's own start-up path up to the shown dialog.
int RunFinder() {
  sim::SimNetwork network(sim::SimNetwork::Clock::kVirtual);
  network.Install();
  CFinderApp app;
  if (app.StartModeless() == nullptr) {
    std::fprintf(stderr, "startup-bench: the finder's start-up failed (sockets failed: %s)\n",
                 app.socketsFailed() ? "yes" : "no");
    return 1;
  }
  return QApplication::exec();
}

// An address field look-alike: a sunken frame with four fields and the dots
// between them, laid out by hand.
QFrame* AddressField(QWidget* parent, const QRect& rect) {
  auto* frame = new QFrame(parent);
  frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  frame->setGeometry(rect);
  const int inner = rect.width() - 4;
  const int dot = inner / 16;
  const int field = (inner - 3 * dot) / 4;
  int x = 2;
  for (int n = 0; n < 4; ++n) {
    auto* edit = new QLineEdit(frame);
    edit->setFrame(false);
    edit->setAlignment(Qt::AlignCenter);
    edit->setMaxLength(3);
    edit->setGeometry(x, 2, field, rect.height() - 4);
    x += field;
    if (n < 3) {
      auto* separator = new QLabel(".", frame);
      separator->setAlignment(Qt::AlignCenter);
      separator->setGeometry(x, 2, dot, rect.height() - 4);
      x += dot;
    }
  }
  return frame;
}

// The same widgets as the finder's main dialog, in the same places and the
// same font, with nothing but Qt: no template, no protocol, no colours.
// Pixel rectangles are the finder's at the dialog font's base units on this
// machine (Arial at 11 pixels); the report line shows whether sizes agree.
int RunBare() {
  QDialog dialog;
  dialog.setWindowTitle("Bare dialog");
  QFont font("Arial");
  font.setPixelSize(11);
  dialog.setFont(font);

  auto* device = new QGroupBox("Network Video Recorder", &dialog);
  device->setGeometry(11, 6, 441, 132);
  auto* lan = new QGroupBox("LAN", &dialog);
  lan->setGeometry(11, 138, 441, 123);
  auto* system = new QGroupBox("System Info", &dialog);
  system->setGeometry(11, 263, 441, 114);

  auto* list = new QTreeWidget(&dialog);
  list->setGeometry(21, 26, 338, 100);
  list->setColumnCount(4);
  list->setHeaderLabels({"Name", "IP", "Netmask", "Gateway"});
  list->setColumnWidth(0, 94);
  list->setColumnWidth(1, 80);
  list->setColumnWidth(2, 80);
  list->setColumnWidth(3, 80);
  list->setRootIsDecorated(false);

  (new QPushButton("Refresh", &dialog))->setGeometry(368, 78, 75, 21);
  (new QPushButton("Configuration", &dialog))->setGeometry(368, 107, 75, 21);
  (new QPushButton("Apply", &dialog))->setGeometry(368, 233, 75, 21);

  (new QLabel("Receive DHCP :", &dialog))->setGeometry(24, 158, 77, 12);
  (new QLabel("I P :", &dialog))->setGeometry(26, 183, 18, 12);
  (new QLabel("Netmask :", &dialog))->setGeometry(24, 210, 48, 12);
  (new QLabel("Gateway :", &dialog))->setGeometry(24, 236, 53, 12);
  (new QLabel("Model :", &dialog))->setGeometry(26, 281, 279, 12);
  (new QLabel("MAC :", &dialog))->setGeometry(26, 303, 289, 12);
  (new QLabel("HW Version :", &dialog))->setGeometry(26, 327, 283, 12);
  (new QLabel("FW Version :", &dialog))->setGeometry(26, 351, 280, 12);

  AddressField(&dialog, QRect(102, 180, 150, 20));
  AddressField(&dialog, QRect(102, 206, 150, 19));
  AddressField(&dialog, QRect(102, 233, 150, 19));

  auto* dhcp = new QComboBox(&dialog);
  dhcp->setEditable(true);
  dhcp->setInsertPolicy(QComboBox::NoInsert);
  dhcp->addItems({"Disable", "Enable"});
  dhcp->setGeometry(102, 155, 72, dhcp->sizeHint().height());

  dialog.setFixedSize(462, 383);
  dialog.show();
  return QApplication::exec();
}

int RunChild(const char* program) {
  const bool finder = std::strcmp(program, "quarvex") == 0;
  if (!finder && std::strcmp(program, "bare") != 0) {
    std::fprintf(stderr, "startup-bench: unknown child program \"%s\"\n", program);
    return 2;
  }
  int argc = 1;
  char name[] = "startup-bench";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  // The finder's main() sets this style; the bare dialog gets the same, so
  // that the comparison is not one of styles.
  QApplication::setStyle("Fusion");
  FirstShowFilter filter;
  application.installEventFilter(&filter);
  QTimer::singleShot(kChildTimeoutMs, &application, [] {
    std::fprintf(stderr, "startup-bench: the dialog was never shown\n");
    QCoreApplication::exit(1);
  });
  return finder ? RunFinder() : RunBare();
}

// --------------------------------------------------------------- the parent

double NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Sample {
  double shownMs = 0;
  long maxRssKiB = 0;
  std::string line;  // the child's report, without its newline
};

// What the child wrote on its standard error, for the failure message.
void PrintChildErrors(std::FILE* errors) {
  std::fflush(errors);
  std::rewind(errors);
  char buffer[4096];  // the first part of the child's messages is enough
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, errors);
  buffer[n] = '\0';
  if (n > 0) std::fprintf(stderr, "child's messages:\n%s%s", buffer,
                          buffer[n - 1] == '\n' ? "" : "\n");
}

std::string Describe(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("was killed by signal ") + strsignal(WTERMSIG(status));
  return "ended in an unknown way";
}

// Runs one child start-up; false (with a message on stderr) when it failed.
bool RunSample(const char* program, Sample* sample) {
  std::FILE* errors = std::tmpfile();
  int report[2];
  if (errors == nullptr || pipe(report) != 0) {
    std::fprintf(stderr, "startup-bench: cannot set up the child's output: %s\n",
                 std::strerror(errno));
    return false;
  }
  std::fflush(stdout);
  std::fflush(stderr);

  const double start = NowMs();
  const pid_t child = fork();
  if (child < 0) {
    std::fprintf(stderr, "startup-bench: fork: %s\n", std::strerror(errno));
    return false;
  }
  if (child == 0) {
    dup2(report[1], STDOUT_FILENO);
    dup2(fileno(errors), STDERR_FILENO);
    close(report[0]);
    close(report[1]);
    char self[] = "/proc/self/exe";
    char childOption[] = "--child";
    char* argv[] = {self, childOption, const_cast<char*>(program), nullptr};
    execv(self, argv);
    std::fprintf(stderr, "startup-bench: cannot run %s: %s\n", self, std::strerror(errno));
    _exit(127);
  }
  close(report[1]);

  // Read up to the first newline; anything after it is not looked at.
  char line[256];  // the report line
  size_t length = 0;
  bool complete = false, timedOut = false;
  double end = start;
  while (!complete && length < sizeof line - 1) {
    pollfd ready{report[0], POLLIN, 0};
    const int remaining = kChildTimeoutMs + 5000 - static_cast<int>(NowMs() - start);
    const int polled = remaining > 0 ? poll(&ready, 1, remaining) : 0;
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) {
      timedOut = polled == 0;
      break;
    }
    const ssize_t n = read(report[0], line + length, sizeof line - 1 - length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const char* newline = static_cast<const char*>(std::memchr(line + length, '\n', size_t(n)));
    if (newline != nullptr) {
      end = NowMs();
      length = size_t(newline - line);
      complete = true;
    } else {
      length += size_t(n);
    }
  }
  line[length] = '\0';
  close(report[0]);
  if (timedOut) kill(child, SIGKILL);

  int status = 0;
  rusage usage{};
  pid_t reaped;
  do {
    reaped = wait4(child, &status, 0, &usage);
  } while (reaped < 0 && errno == EINTR);
  if (reaped < 0) {
    std::fprintf(stderr, "startup-bench: wait4: %s\n", std::strerror(errno));
    std::fclose(errors);
    return false;
  }

  const bool reported = complete && std::strncmp(line, "shown ", 6) == 0;
  const bool exitedWell = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!reported || !exitedWell) {
    std::fprintf(stderr, "startup-bench: the \"%s\" child %s", program,
                 timedOut ? "showed no dialog within the time allowed and was killed"
                          : Describe(status).c_str());
    if (!reported) {
      std::fprintf(stderr, length == 0 ? ", reporting nothing\n" : ", reporting \"%s\"\n", line);
    } else {
      std::fprintf(stderr, " after reporting its dialog shown\n");
    }
    PrintChildErrors(errors);
    std::fclose(errors);
    return false;
  }
  std::fclose(errors);
  sample->shownMs = end - start;
  sample->maxRssKiB = usage.ru_maxrss;
  sample->line = line + 6;
  return true;
}

// The peak resident set of a forked copy of this runner that exits at once.
long ForkFloorKiB() {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child < 0) {
    std::fprintf(stderr, "startup-bench: fork: %s\n", std::strerror(errno));
    return -1;
  }
  if (child == 0) _exit(0);
  int status = 0;
  rusage usage{};
  pid_t reaped;
  do {
    reaped = wait4(child, &status, 0, &usage);
  } while (reaped < 0 && errno == EINTR);
  if (reaped < 0) {
    std::fprintf(stderr, "startup-bench: wait4: %s\n", std::strerror(errno));
    return -1;
  }
  return usage.ru_maxrss;
}

template <typename T>
double Median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? double(values[n / 2]) : (double(values[n / 2 - 1]) + double(values[n / 2])) / 2;
}

struct Program {
  const char* name;
  std::vector<double> shownMs;
  std::vector<long> maxRssKiB;
  std::string report;  // the first sample's report line
};

int Usage() {
  std::fprintf(stderr, "usage: startup-bench [--samples N]   (N from 1 to %d, default %d)\n",
               kMaxSamples, kDefaultSamples);
  return 2;
}

int RunParent(int samples) {
  // Both children inherit it; the parent itself never starts Qt.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const long floorKiB = ForkFloorKiB();
  if (floorKiB < 0) return 1;

  Program programs[2] = {{"quarvex", {}, {}, {}}, {"bare", {}, {}, {}}};
  // One start of each first, not counted: it brings the executable and the
  // libraries into the page cache.
  for (Program& p : programs) {
    Sample warm;
    if (!RunSample(p.name, &warm)) return 1;
  }
  for (int i = 0; i < samples; ++i) {
    // The order changes every sample, so neither program always runs right
    // after the other.
    for (int k = 0; k < 2; ++k) {
      Program& p = programs[(i + k) % 2];
      Sample s;
      if (!RunSample(p.name, &s)) return 1;
      p.shownMs.push_back(s.shownMs);
      p.maxRssKiB.push_back(s.maxRssKiB);
      if (p.report.empty()) p.report = s.line;
    }
  }

  double loads[3] = {0, 0, 0};
  if (getloadavg(loads, 3) != 3) loads[0] = loads[1] = loads[2] = -1;
  std::printf("Start-up benchmark: process start to main dialog first shown, %d samples per "
              "program\n",
              samples);
  std::printf("  machine: %ld cores, load average %.2f %.2f %.2f\n", sysconf(_SC_NPROCESSORS_ONLN),
              loads[0], loads[1], loads[2]);
  std::printf("  process start = fork of the runner; shown = the runner reads the child's line,\n"
              "  written once the dialog's first Show was seen and pending events were processed\n"
              "  (CLOCK_MONOTONIC, the runner's clock).  Platform offscreen, style Fusion.\n");
  std::printf("  quarvex: the finder's start-up (CFinderApp::StartModeless: socket layer, network\n"
              "  session, colours, dialog from template 102, OnInitDialog with the first search)\n"
              "  on a simulated network, virtual clock, no local address, so no search waits.\n");
  std::printf("  bare: a plain QDialog with the same widgets built by hand: no template, no\n"
              "  protocol.  Programs alternate, order swapped every sample; one unmeasured start\n"
              "  of each first.\n");
  std::printf("  maxrss_KiB is ru_maxrss from wait4(); the runner's pages that a fork copies count\n"
              "  before the exec, a floor under it: a fork that exits at once reports %ld KiB.\n",
              floorKiB);
  for (const Program& p : programs) std::printf("  %-8s dialog: %s\n", p.name, p.report.c_str());
  std::printf("\n%-20s %15s %12s %17s\n", "program", "shown_ms_median", "shown_ms_min",
              "maxrss_KiB_median");

  double medianMs[2], minMs[2], medianRss[2];
  for (int k = 0; k < 2; ++k) {
    const Program& p = programs[k];
    medianMs[k] = Median(p.shownMs);
    minMs[k] = *std::min_element(p.shownMs.begin(), p.shownMs.end());
    medianRss[k] = Median(p.maxRssKiB);
    std::printf("%-20s %15.1f %12.1f %17.0f\n", p.name, medianMs[k], minMs[k], medianRss[k]);
  }
  std::printf("%-20s %15.2f %12.2f %17.2f\n", "ratio quarvex/bare", medianMs[0] / medianMs[1],
              minMs[0] / minMs[1], medianRss[0] / medianRss[1]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) return RunChild(argv[2]);
  int samples = kDefaultSamples;
  if (argc == 3 && std::strcmp(argv[1], "--samples") == 0) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(argv[2], &end, 10);
    if (errno != 0 || end == argv[2] || *end != '\0' || n < 1 || n > kMaxSamples) return Usage();
    samples = static_cast<int>(n);
  } else if (argc != 1) {
    return Usage();
  }
  return RunParent(samples);
}
