#pragma once
// For tests that run a program as another user, the way a service runs it: only root may, and only a
// program that user can reach (a build inside a folder that only its owner enters, such as root's home,
// cannot be executed by anybody else).

#include <QString>
#include <sys/types.h>

constexpr uid_t NobodyId = 65534; // the user nobody and the group nogroup of Debian

// Why the test cannot run program as nobody (to skip with), or empty when it can.
QString WhyNotAsNobody(const QString &program);

// In a child process before it executes the program: becomes nobody, or ends it with 99.
void BecomeNobody();
