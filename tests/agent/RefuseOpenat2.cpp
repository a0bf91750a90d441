// refuse-openat2 ERRNO PROGRAM [ARGS...]: runs PROGRAM with openat2() refused
// by a seccomp filter, failing with ENOSYS or EPERM as ERRNO names, the way a
// sandbox's system-call filter refuses it (systemd's RestrictSUIDSGID= does).
// Every other system call passes. The filter stays on across execve.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__)
constexpr unsigned kNativeArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kNativeArch = AUDIT_ARCH_AARCH64;
#else
#error "refuse-openat2 knows the audit architecture of x86-64 and AArch64 only"
#endif

int main(int argc, char** argv)
{
    if (argc < 3 || (std::strcmp(argv[1], "ENOSYS") != 0 && std::strcmp(argv[1], "EPERM") != 0)) {
        std::fprintf(stderr, "usage: refuse-openat2 ENOSYS|EPERM PROGRAM [ARGS...]\n");
        return 2;
    }
    const unsigned error = std::strcmp(argv[1], "ENOSYS") == 0 ? ENOSYS : EPERM;
    sock_filter filter[] = {
        // Another architecture's system-call numbers mean other calls: let them be.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kNativeArch, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (error & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        std::perror("refuse-openat2: seccomp");
        return 1;
    }
    ::execv(argv[2], argv + 2);
    std::perror("refuse-openat2: execv");
    return 127;
}
