#pragma once
// What the terminal control and the terminal emulator share of the terminal link protocol
// (LinkProtocol.md): message encoding, the communication password proof, the text form of times and
// of stored records, and the limits both ends hold to.

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QLatin1String>
#include <QString>
#include <optional>

namespace Link {

constexpr int DefaultPort = 4370;
constexpr int MaxCommPassword = 999999;
// The protocol version of this build, in the greeting's "version" and the connect request's: version
// 2 proves the terminal too, numbers the stored records and erases up to a record.
constexpr int Version = 2;

// Stored records and users travel in parts of at most this many entries.
constexpr int RecordsPerPart = 2000;
constexpr int UsersPerPart = 500;
// A read that announces more than this is a broken peer.
constexpr qsizetype MaxRecordsPerRead = 1000000;
constexpr qsizetype MaxUsersPerRead = 100000;

// Field limits of a terminal user, in characters.
constexpr int MaxEnrollChars = 24;
constexpr int MaxNameChars = 32;
constexpr int MaxPasswordChars = 16;
constexpr int MaxTemplateChars = 256 * 1024;

// Template slots.
constexpr int FingerCount = 2; // fingers 0 and 1
constexpr int FaceIndex = 50;
// SSR_DeleteEnrollDataExt: the backup number that deletes a user with all his data.
constexpr int DeleteWholeUser = 12;

// GetDeviceStatus items.
enum TStatusItem {
    siUsers = 2,
    siFingerprints = 3,
    siFingerprintCapacity = 7,
    siUserCapacity = 8,
    siFaces = 21,
    siFaceCapacity = 22,
};

// RegEvent mask bits.
enum TEventBit { ebAttendance = 1, ebVerify = 2, ebAlarm = 4 };

// Verify modes of a sign-in.
enum TVerifyMode { vmPassword = 0, vmFingerprint = 1, vmFace = 15 };

// Operation names (the "op" of a request).
namespace Op {
inline constexpr QLatin1String Connect("connect");
inline constexpr QLatin1String RegEvent("regEvent");
inline constexpr QLatin1String Enable("enable");
inline constexpr QLatin1String GetTime("getTime");
inline constexpr QLatin1String SetTime("setTime");
inline constexpr QLatin1String GetStatus("getStatus");
inline constexpr QLatin1String ReadLog("readLog");
inline constexpr QLatin1String ClearLog("clearLog");
inline constexpr QLatin1String PlayVoice("playVoice");
inline constexpr QLatin1String ClearUsers("clearUsers");
inline constexpr QLatin1String DeleteUser("deleteUser");
inline constexpr QLatin1String Refresh("refresh");
inline constexpr QLatin1String ReadUsers("readUsers");
inline constexpr QLatin1String ReadTemplates("readTemplates");
inline constexpr QLatin1String SetUser("setUser");
inline constexpr QLatin1String GetFinger("getFinger");
inline constexpr QLatin1String SetFinger("setFinger");
inline constexpr QLatin1String GetFace("getFace");
inline constexpr QLatin1String SetFace("setFace");
inline constexpr QLatin1String BeginBatch("beginBatch");
inline constexpr QLatin1String ApplyBatch("applyBatch");
inline constexpr QLatin1String CancelBatch("cancelBatch");
} // namespace Op

// Event names (the "event" of an unsolicited message).
namespace Event {
inline constexpr QLatin1String Attendance("attendance");
inline constexpr QLatin1String Verify("verify");
inline constexpr QLatin1String Alarm("alarm");
} // namespace Event

// A stored sign-in record, as a terminal keeps it and as a record read carries it.
struct TRecord {
    QString Enroll;
    int VerifyMode = vmFingerprint;
    int InOutMode = 0;
    QDateTime Time; // terminal clock
    int WorkCode = 0;
    // The terminal's number of the record: counts up from 1 and is never given twice; 0 when not known.
    qint64 Number = 0;
};
// A record as an entry of a record read: [enroll, verifyMode, inOutMode, time, workCode], with its
// number as a sixth entry when withNumber.
QJsonArray RecordArray(const TRecord &record, bool withNumber);
// nullopt when the entry is not a record; the enroll number is taken as it stands.
std::optional<TRecord> ReadRecordArray(const QJsonArray &fields);

// The framed bytes of one message.
QByteArray Encode(const QJsonObject &message);
// One received message text as a JSON object; nullopt when it is not one.
std::optional<QJsonObject> Decode(const QString &text);

// Terminal clock times travel as local "yyyy-MM-dd HH:mm:ss" without a zone, as terminals keep them.
QString TimeText(const QDateTime &time);
// nullopt when the text is not such a time.
std::optional<QDateTime> ParseTime(const QString &text);

// A fresh random challenge for the connect proof.
QString NewNonce();
// The proof of a communication password for a challenge: the password never travels itself.
QString PasswordProof(int password, const QString &nonce);
// The terminal's own proof, for the control's challenge: bound to both challenges and never equal to
// a control's proof, so that neither a replay nor the control's own proof sent back passes.
QString TerminalProof(int password, const QString &controlNonce, const QString &terminalNonce);

// A request field read as an int; nullopt when missing or not a whole number.
std::optional<int> IntField(const QJsonObject &message, QLatin1String key);
// A record number field: a whole number from 0 to 2^53; nullopt when missing or not one.
std::optional<qint64> NumberField(const QJsonObject &message, QLatin1String key);
// A request field read as text; nullopt when missing or not text.
std::optional<QString> TextField(const QJsonObject &message, QLatin1String key);

} // namespace Link
