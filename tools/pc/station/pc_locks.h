// The PC side's mutexes as clang's thread-safety analysis sees them: the
// annotations (GUARDED_BY a field, REQUIRES a function, ...) and a mutex and
// its lock that carry them. Built with -Wthread-safety, clang proves that a
// guarded field is touched only with its mutex held; g++ sees the
// annotations as nothing.
#ifndef ZUZUZIZEZAZ_PC_LOCKS_H
#define ZUZUZIZEZAZ_PC_LOCKS_H

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define ZZ_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ZZ_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) ZZ_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY ZZ_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) ZZ_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) ZZ_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) ZZ_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) ZZ_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) ZZ_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) ZZ_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) ZZ_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define EXCLUDES(...) ZZ_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

namespace zz::pc {

// std::mutex, known to the analysis as a capability.
class CAPABILITY("mutex") Mutex {
public:
    void Lock() ACQUIRE() { m_mutex.lock(); }
    void Unlock() RELEASE() { m_mutex.unlock(); }
    // For a Lock's condition variable waits only.
    std::mutex& Native() { return m_mutex; }

private:
    std::mutex m_mutex;
};

// Holds `mutex` for its scope; Unlock and Relock let go of it and take it
// again within it. A condition variable waits on Native(): the analysis
// takes the mutex as held across the wait, as it is whenever the wait's
// predicate runs and after it returns.
class SCOPED_CAPABILITY Lock {
public:
    explicit Lock(Mutex& mutex) ACQUIRE(mutex) : m_lock(mutex.Native()) {}
    ~Lock() RELEASE() {}
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    void Unlock() RELEASE() { m_lock.unlock(); }
    void Relock() ACQUIRE() { m_lock.lock(); }
    std::unique_lock<std::mutex>& Native() { return m_lock; }

private:
    std::unique_lock<std::mutex> m_lock;
};

}  // namespace zz::pc

#endif
