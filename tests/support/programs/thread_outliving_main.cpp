// A program whose main thread ends while another of its threads runs on, as
// a program that calls pthread_exit in main does: it changes into the folder
// given as its first argument (when given), starts a thread that waits for
// good and ends its main thread. The process then runs until it is killed,
// while its own current folder and executable read as gone and its argument
// list as empty; only its live thread still shows them.
#include <pthread.h>
#include <unistd.h>

namespace {

void* waitForGood(void*) {
    for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && ::chdir(argv[1]) != 0) return 1;
    pthread_t thread;
    if (::pthread_create(&thread, nullptr, waitForGood, nullptr) != 0) return 1;
    ::pthread_exit(nullptr);
}
