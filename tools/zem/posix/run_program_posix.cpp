// Starting a helper program (the code signer) with a secret on its standard input, so the
// secret never appears on a command line that other users can read.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "host_system.h"

namespace zem::cli {

int RunProgram(const std::vector<std::string>& argv, const std::string& input) {
    if (argv.empty()) return -1;
    std::vector<char*> pointers;
    for (const std::string& a : argv) pointers.push_back(const_cast<char*>(a.c_str()));
    pointers.push_back(nullptr);
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1;
    pid_t child = fork();
    if (child < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return -1;
    }
    if (child == 0) {
        dup2(pipeEnds[0], STDIN_FILENO);
        // Its words of success would mix with zem's output; its complaints go to stderr.
        int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) dup2(quiet, STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        execvp(pointers[0], pointers.data());
        _exit(127);
    }
    close(pipeEnds[0]);
    // A child that never reads its input must not end zem with SIGPIPE.
    struct sigaction ignore {
    }, saved{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &saved);
    size_t done = 0;
    while (done < input.size()) {
        ssize_t n = write(pipeEnds[1], input.data() + done, input.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    close(pipeEnds[1]);
    sigaction(SIGPIPE, &saved, nullptr);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (!WIFEXITED(status)) return -1;
    int code = WEXITSTATUS(status);
    return code == 127 ? -1 : code;
}

}  // namespace zem::cli
