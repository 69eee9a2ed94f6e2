// Times whole commands for bench/run.sh without a shell in the timed part: each command is
// started directly (posix_spawn, the directory and the standard files set by the spawn
// itself), waited for with wait4, and timed from just before the spawn to just after the
// wait. The commands run interleaved, one round at a time, so that a change in the machine's
// load moves every figure alike instead of one command's.
//
//   timeit ROUNDS PLAN
//
// PLAN has one command a line, its fields separated by tabs:
//   NAME  DIRECTORY  OUTPUT  PROGRAM  ARGUMENTS...
// OUTPUT receives standard output and standard error ("-" for /dev/null); standard input is
// /dev/null. A NAME that begins with "!" is a step that is run in its place in every round
// but not timed (taking files away before a first run, say). A command that ends other than
// with exit code 0 stops the benchmark, with its output shown.
// Prints, for each timed command in plan order: NAME MIN MEDIAN MAX, in microseconds.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
    std::string Name;
    std::string Directory;
    std::string Output;
    std::vector<std::string> Words;
    std::vector<long> Times;
};

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

long Microseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000L + now.tv_nsec / 1000;
}

void ShowOutput(const Command& command) {
    if (command.Output == "-") return;
    std::ifstream in(command.Output, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// Runs the command once; returns its time in microseconds, or -1 when it failed.
long RunOnce(const Command& command) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, command.Directory.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const char* output = command.Output == "-" ? "/dev/null" : command.Output.c_str();
    posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const std::string& word : command.Words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const long start = Microseconds();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "timeit: cannot start %s: %s\n", argv[0], std::strerror(spawned));
        return -1;
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) return -1;
    }
    const long elapsed = Microseconds() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "timeit: %s (%s) ended with status %d\n", command.Name.c_str(),
                     argv[0], status);
        ShowOutput(command);
        return -1;
    }
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: timeit ROUNDS PLAN\n");
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    std::ifstream plan(argv[2]);
    if (rounds < 1 || !plan) {
        std::fprintf(stderr, "timeit: need a positive ROUNDS and a readable PLAN\n");
        return 2;
    }
    std::vector<Command> commands;
    for (std::string line; std::getline(plan, line);) {
        if (line.empty()) continue;
        std::vector<std::string> fields = Split(line);
        if (fields.size() < 4) {
            std::fprintf(stderr, "timeit: a plan line needs NAME DIRECTORY OUTPUT PROGRAM: %s\n",
                         line.c_str());
            return 2;
        }
        Command command;
        command.Name = fields[0];
        command.Directory = fields[1];
        command.Output = fields[2];
        command.Words.assign(fields.begin() + 3, fields.end());
        commands.push_back(std::move(command));
    }
    for (int round = 0; round < rounds; ++round) {
        for (Command& command : commands) {
            const long time = RunOnce(command);
            if (time < 0) return 1;
            if (command.Name[0] != '!') command.Times.push_back(time);
        }
    }
    for (Command& command : commands) {
        if (command.Name[0] == '!') continue;
        std::vector<long>& times = command.Times;
        std::sort(times.begin(), times.end());
        std::printf("%s %ld %ld %ld\n", command.Name.c_str(), times.front(),
                    times[(times.size() - 1) / 2], times.back());
    }
    return 0;
}
