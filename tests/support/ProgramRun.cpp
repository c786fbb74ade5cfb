/*
 * Runs a program to its end with its three streams tied to files in scratch. With files instead of
 * pipes, a child that writes a lot cannot block while the parent only waits. arguments must hold
 * at least the program's path.
 */
#include "support/ProgramRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace CodecPolicyTest {

ProgramOutcome RunProgram(const std::vector<std::string>& arguments, const TempFolder& scratch,
                          const std::string& input, const std::string& workingFolder)
{
    // argv needs writable char pointers, taken from a copy that no longer grows and outlives the
    // spawn.
    std::vector<std::string> strings = arguments;
    std::vector<char*> argv;
    for (std::string& text : strings)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    const std::string in = scratch.File("program-in");
    const std::string out = scratch.File("program-out");
    const std::string err = scratch.File("program-err");
    WriteBytes(in, input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Actions run in order, so relative stream paths are opened before the folder changes.
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ProgramOutcome outcome;
    // No child exists to wait for; status keeps its -1.
    if (spawned != 0) {
        outcome.err = "could not start " + arguments.front();
        return outcome;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Exit code 3 gives 3; death by SIGKILL, signal 9, gives 137.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.out = ReadBytes(out);
    outcome.err = ReadBytes(err);
    return outcome;
}

} // namespace CodecPolicyTest
