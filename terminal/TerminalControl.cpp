#include "TerminalControl.h"

// Placeholder: every call fails until the link is implemented.
class TTerminalControl::TPrivate {};

TTerminalControl::TTerminalControl(QObject *parent) : QObject(parent), d(new TPrivate) {}
TTerminalControl::~TTerminalControl() { delete d; }
bool TTerminalControl::SetCommPassword(int /*password*/) { return false; }
bool TTerminalControl::Connect_Net(const QString & /*address*/, int /*port*/) { return false; }
void TTerminalControl::Disconnect() { }
bool TTerminalControl::IsConnected() const { return false; }
bool TTerminalControl::RegEvent(int /*machineNumber*/, int /*eventMask*/) { return false; }
bool TTerminalControl::EnableDevice(int /*machineNumber*/, bool /*enabled*/) { return false; }
bool TTerminalControl::GetDeviceTime(int /*machineNumber*/, QDateTime & /*time*/) { return false; }
bool TTerminalControl::SetDeviceTime(int /*machineNumber*/) { return false; }
bool TTerminalControl::GetDeviceStatus(int /*machineNumber*/, int /*item*/, int & /*value*/) { return false; }
bool TTerminalControl::ReadGeneralLogData(int /*machineNumber*/) { return false; }
bool TTerminalControl::SSR_GetGeneralLogData(int /*machineNumber*/, QString & /*enrollNumber*/, int & /*verifyMode*/, int & /*inOutMode*/, QDateTime & /*time*/, int & /*workCode*/) { return false; }
bool TTerminalControl::ClearGLog(int /*machineNumber*/) { return false; }
bool TTerminalControl::PlayVoiceByIndex(int /*machineNumber*/, int /*index*/) { return false; }
bool TTerminalControl::ClearKeeperData(int /*machineNumber*/) { return false; }
bool TTerminalControl::SSR_DeleteEnrollDataExt(int /*machineNumber*/, const QString & /*enrollNumber*/, int /*backupNumber*/) { return false; }
bool TTerminalControl::RefreshData(int /*machineNumber*/) { return false; }
bool TTerminalControl::ReadAllUserID(int /*machineNumber*/) { return false; }
bool TTerminalControl::ReadAllTemplate(int /*machineNumber*/) { return false; }
bool TTerminalControl::SSR_GetAllUserInfo(int /*machineNumber*/, QString & /*enrollNumber*/, QString & /*name*/, QString & /*password*/, int & /*privilege*/, bool & /*enabled*/) { return false; }
bool TTerminalControl::SSR_SetUserInfo(int /*machineNumber*/, const QString & /*enrollNumber*/, const QString & /*name*/, const QString & /*password*/, int /*privilege*/, bool /*enabled*/) { return false; }
bool TTerminalControl::GetUserTmpExStr(int /*machineNumber*/, const QString & /*enrollNumber*/, int /*fingerIndex*/, int & /*flag*/, QString & /*templateText*/, int & /*length*/) { return false; }
bool TTerminalControl::SetUserTmpExStr(int /*machineNumber*/, const QString & /*enrollNumber*/, int /*fingerIndex*/, int /*flag*/, const QString & /*templateText*/) { return false; }
bool TTerminalControl::GetUserFaceStr(int /*machineNumber*/, const QString & /*enrollNumber*/, int /*faceIndex*/, QString & /*faceText*/, int & /*length*/) { return false; }
bool TTerminalControl::SetUserFaceStr(int /*machineNumber*/, const QString & /*enrollNumber*/, int /*faceIndex*/, const QString & /*faceText*/, int /*length*/) { return false; }
bool TTerminalControl::BeginBatchUpdate(int /*machineNumber*/, int /*updateFlag*/) { return false; }
bool TTerminalControl::BatchUpdate(int /*machineNumber*/) { return false; }
bool TTerminalControl::CancelBatchUpdate(int /*machineNumber*/) { return false; }
