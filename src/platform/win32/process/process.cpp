#include "platform/process/process.hpp"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "platform/environment.hpp"
#include "platform/process/interrupt_cleanup.hpp"
#include "platform/text/ascii.hpp"
#include "platform/win32/wide.hpp"

namespace platform::process {
namespace {

using win32::UniqueHandle;
using win32::windowsError;

struct Pipe {
  UniqueHandle read;
  UniqueHandle write;
};

// Both ends start out not inheritable; the child's end is made inheritable
// and then handed over by name in the list of handles it inherits, so that
// no other handle of ours reaches it.
Result<Pipe> makePipe(bool childReads) {
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  constexpr DWORD kPipeBytes = 1 << 20;
  if (!::CreatePipe(&readEnd, &writeEnd, nullptr, kPipeBytes)) {
    return std::unexpected(windowsError("failed to create pipe", ::GetLastError()));
  }
  Pipe pipe{UniqueHandle(readEnd), UniqueHandle(writeEnd)};
  HANDLE childEnd = childReads ? readEnd : writeEnd;
  if (!::SetHandleInformation(childEnd, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
    return std::unexpected(windowsError("failed to create pipe", ::GetLastError()));
  }
  return pipe;
}

// One argument as the C runtime's parser reads it back: quoted when it holds
// a blank, a tab or nothing, inner quotes escaped, and backslashes doubled
// only where they come before a quote.
void appendQuoted(std::wstring& line, std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring commandLine(const std::vector<std::string>& argv) {
  std::wstring line;
  for (const std::string& argument : argv) {
    if (!line.empty()) line += L' ';
    appendQuoted(line, win32::toWide(argument));
  }
  return line;
}

// "NAME=VALUE\0...\0\0" in UTF-16, for CREATE_UNICODE_ENVIRONMENT.
std::wstring environmentBlock(const std::vector<std::string>& entries) {
  std::wstring block;
  for (const std::string& entry : entries) {
    if (entry.empty()) continue;
    block += win32::toWide(entry);
    block += L'\0';
  }
  block += L'\0';
  return block;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isRegularFile(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(win32::toWide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The extensions tried for a name without one: those of PATHEXT that
// CreateProcess can start itself (.exe and .com). Scripts such as .bat and
// .cmd would go through cmd.exe, whose own parsing of the command line the
// quoting above does not guard against, so they are never run.
std::vector<std::string> programExtensions(const std::vector<std::string>& environment) {
  std::string pathext = ".COM;.EXE";
  for (const std::string& entry : environment) {
    if (entry.size() > 8 &&
        text::equalsIgnoreCase(std::string_view(entry).substr(0, 8), "PATHEXT=")) {
      pathext = entry.substr(8);
      break;
    }
  }
  std::vector<std::string> extensions;
  std::string_view rest = pathext;
  while (!rest.empty()) {
    const std::size_t semicolon = std::min(rest.find(';'), rest.size());
    const std::string_view extension = rest.substr(0, semicolon);
    if (text::equalsIgnoreCase(extension, ".exe") || text::equalsIgnoreCase(extension, ".com")) {
      extensions.emplace_back(extension);
    }
    rest.remove_prefix(std::min(semicolon + 1, rest.size()));
  }
  return extensions;
}

bool hasExtension(std::string_view name, const std::vector<std::string>& extensions) {
  return std::any_of(extensions.begin(), extensions.end(), [&](const std::string& extension) {
    return name.size() > extension.size() &&
           text::equalsIgnoreCase(name.substr(name.size() - extension.size()), extension);
  });
}

// The first program of that name in the directories: the name as given when
// it ends in a program extension, else the name with each extension in turn.
Result<std::string> findProgram(const std::string& name, const std::vector<std::string>& dirs,
                                const std::vector<std::string>& extensions) {
  const bool complete = hasExtension(name, extensions);
  for (const std::string& dir : dirs) {
    std::string base = dir;
    if (!base.empty() && !isSeparator(base.back())) base += '\\';
    base += name;
    if (complete && isRegularFile(base)) return base;
    if (complete) continue;
    for (const std::string& extension : extensions) {
      if (isRegularFile(base + extension)) return base + extension;
    }
  }
  return fail("failed to start " + name + ": executable file not found in the search path");
}

// Keeps the last `tail` bytes of `text`; trimming only once it has grown to
// twice that keeps the cost of the copies linear.
void keepTail(std::string& text, std::size_t tail, bool always, bool& cut) {
  if (text.size() <= tail || (!always && text.size() < 2 * tail)) return;
  text.erase(0, text.size() - tail);
  cut = true;
}

// The child and everything it starts, in one job that ends with its handle.
struct Child {
  UniqueHandle process;
  UniqueHandle job;
  std::atomic<bool> killed{false};

  void kill() {
    killed.store(true);
    if (job.valid()) ::TerminateJobObject(job.get(), 1);
    ::TerminateProcess(process.get(), 1);
  }
};

Result<UniqueHandle> makeJob() {
  UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) return std::unexpected(windowsError("failed to start", ::GetLastError()));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  ::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
  return job;
}

class InheritedHandles {
 public:
  explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {}
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;
  ~InheritedHandles() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
  }

  Result<LPPROC_THREAD_ATTRIBUTE_LIST> list() {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      return std::unexpected(windowsError("failed to start", ::GetLastError()));
    }
    list_ = list;
    if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      return std::unexpected(windowsError("failed to start", ::GetLastError()));
    }
    return list;
  }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

struct Ends {
  HANDLE input;
  HANDLE output;
  HANDLE errors;
};

Result<std::unique_ptr<Child>> start(const std::string& program,
                                     const std::vector<std::string>& argv, const Options& options,
                                     Ends ends) {
  auto job = makeJob();
  if (!job) return std::unexpected(job.error());
  InheritedHandles inherited({ends.input, ends.output, ends.errors});
  auto list = inherited.list();
  if (!list) return std::unexpected(list.error());

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = ends.input;
  startup.StartupInfo.hStdOutput = ends.output;
  startup.StartupInfo.hStdError = ends.errors;
  startup.lpAttributeList = *list;

  std::wstring line = commandLine(argv);
  std::wstring environment;
  if (options.environment) environment = environmentBlock(*options.environment);
  const std::wstring directory = win32::toWide(options.workingDirectory);
  PROCESS_INFORMATION started{};
  // Suspended until it is in the job, so that nothing it starts escapes it.
  const DWORD flags = CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED;
  if (!::CreateProcessW(win32::toWide(program).c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                        options.environment ? environment.data() : nullptr,
                        directory.empty() ? nullptr : directory.c_str(), &startup.StartupInfo,
                        &started)) {
    return std::unexpected(windowsError("failed to start " + argv[0], ::GetLastError()));
  }
  auto child = std::make_unique<Child>();
  child->process.reset(started.hProcess);
  const UniqueHandle thread(started.hThread);
  // A job that cannot take the child (an old system's nested jobs) leaves
  // the child alone to be ended.
  if (::AssignProcessToJobObject(job->get(), started.hProcess)) child->job = std::move(*job);
  noteRunningChild(child->job.valid() ? child->job.get() : nullptr);
  ::ResumeThread(thread.get());
  return child;
}

// Writes the input and closes the pipe, so the child sees its end; a child
// that stops reading ends the write with a broken pipe, which is its affair.
void feed(UniqueHandle pipe, std::string& data) {
  std::size_t written = 0;
  while (written < data.size()) {
    const auto count = static_cast<DWORD>(std::min<std::size_t>(data.size() - written, 1 << 20));
    DWORD done = 0;
    if (!::WriteFile(pipe.get(), data.data() + written, count, &done, nullptr)) break;
    written += done;
  }
  pipe.reset();
  std::string().swap(data);  // the input's memory goes as soon as the child has it
}

// Reads until the pipe closes; `onMore` may stop the child after each piece.
template <typename OnMore>
void drain(HANDLE pipe, std::string& text, OnMore onMore) {
  std::vector<char> buffer(1 << 16);
  while (true) {
    DWORD got = 0;
    if (!::ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) ||
        got == 0) {
      return;
    }
    text.append(buffer.data(), got);
    onMore();
  }
}

using Clock = std::chrono::steady_clock;

DWORD waitMilliseconds(const std::optional<Clock::time_point>& deadline) {
  if (!deadline) return INFINITE;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
  return static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 600'000));
}

// Waits for the child's end, and ends it at the deadline.
void awaitEnd(Child& child, const std::optional<Clock::time_point>& deadline, Outcome& outcome) {
  while (::WaitForSingleObject(child.process.get(), waitMilliseconds(deadline)) == WAIT_TIMEOUT) {
    if (deadline && Clock::now() >= *deadline) {
      outcome.timedOut = true;
      child.kill();
      ::WaitForSingleObject(child.process.get(), INFINITE);
      return;
    }
  }
}

}  // namespace

// No child on Windows ends by a signal; the name is there for the interface.
std::string signalName(int signal) { return "signal " + std::to_string(signal); }

Result<Outcome> run(const std::vector<std::string>& argv, Options options) {
  if (argv.empty()) return fail("no program to run");
  std::string program = argv[0];
  if (std::none_of(program.begin(), program.end(), isSeparator)) {
    const auto dirs =
        options.searchPath ? *options.searchPath : Environment::current().searchPath();
    auto found =
        findProgram(program, dirs,
                    programExtensions(options.environment ? *options.environment
                                                          : Environment::current().entries()));
    if (!found) return std::unexpected(found.error());
    program = std::move(*found);
  }
  auto input = makePipe(true);
  auto output = makePipe(false);
  auto errors = makePipe(false);
  if (!input) return std::unexpected(input.error());
  if (!output) return std::unexpected(output.error());
  if (!errors) return std::unexpected(errors.error());

  auto child =
      start(program, argv, options, {input->read.get(), output->write.get(), errors->write.get()});
  input->read.reset();
  output->write.reset();
  errors->write.reset();
  if (!child) return std::unexpected(child.error());

  // Three pipes, three threads: a child that writes much before it reads
  // never waits for us.
  Outcome outcome;
  std::optional<Clock::time_point> deadline;
  if (options.timeLimit) deadline = Clock::now() + *options.timeLimit;
  std::atomic<bool> tooLarge{false};
  std::thread feeder(feed, std::move(input->write), std::ref(options.input));
  std::thread outReader([&] {
    drain(output->read.get(), outcome.out, [&] {
      if (options.maxOutput && outcome.out.size() > *options.maxOutput &&
          !tooLarge.exchange(true)) {
        (*child)->kill();
      }
    });
  });
  bool errorCut = false;
  std::thread errReader([&] {
    drain(errors->read.get(), outcome.err, [&] {
      if (options.maxErrorTail) keepTail(outcome.err, *options.maxErrorTail, false, errorCut);
    });
  });
  awaitEnd(**child, deadline, outcome);
  // Whatever the child started and left holding the pipes ends with the job.
  if ((*child)->job.valid()) ::TerminateJobObject((*child)->job.get(), 1);
  noteRunningChild(nullptr);
  feeder.join();
  outReader.join();
  errReader.join();
  outcome.outputTooLarge = tooLarge.load();
  outcome.errorCut = errorCut;
  if (options.maxErrorTail) keepTail(outcome.err, *options.maxErrorTail, true, outcome.errorCut);

  DWORD code = 0;
  if ((*child)->killed.load()) {
    outcome.exitCode = -1;
  } else if (::GetExitCodeProcess((*child)->process.get(), &code)) {
    outcome.exitCode = static_cast<int>(code);
  }
  return outcome;
}

}  // namespace platform::process
