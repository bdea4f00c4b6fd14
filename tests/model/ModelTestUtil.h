/*
 * Gives the model tests short builders for Currency and QString values, gtest printers that show
 * Currency and QString as readable text in failure messages, and a macro that checks both the
 * exception class and its exact message.
 */
#pragma once
// Small helpers shared by the model tests.

#include "base/Currency.h"
#include "base/Exception.h"

#include <QString>

#include <gtest/gtest.h>

#include <string>

namespace vorelin::test {

// Parses the decimal text through Currency::fromString, so amounts can be written as C("1000").
inline Currency C(const char* text) {
  return Currency::fromString(std::string_view(text));
}
inline QString Q(const char16_t* s) {
  return QString::fromUtf16(s);
}
inline QString Q(const QString& s) {
  return s;
}

}  // namespace vorelin::test

namespace vorelin {
// Declared in Currency's own namespace so gtest finds it by argument-dependent lookup when it
// prints a failed comparison.
inline void PrintTo(const Currency& c, std::ostream* os) {
  *os << c.toStdString();
}
}  // namespace vorelin

// Expects `stmt` to raise exception class `E` with exactly the message `msg`.
#define EXPECT_RAISES_MSG(stmt, E, msg)                                 \
  do {                                                                  \
    try {                                                               \
      stmt;                                                             \
      ADD_FAILURE() << "no exception from " #stmt;                      \
    } catch (const E& e_) {                                             \
      EXPECT_EQ(e_.message(), vorelin::test::Q(msg)) << #stmt;          \
    } catch (const std::exception& e_) {                                \
      ADD_FAILURE() << "wrong exception from " #stmt ": " << e_.what(); \
    }                                                                   \
  } while (0)

inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}
