; The per-user installer of testap.exe for Windows: no administrator rights, a Start-menu
; entry, an entry under "Apps" to remove it, and an uninstaller that removes all it installed
; (the station's own settings and records stay).
; makensis /DVERSION=... /DNUMERIC=1.2.3.0 /DFILES=folder /DOUT=setup.exe testap.nsi
; (scripts/package-windows.sh)
; A 64-bit installer for a 64-bit program (and for Wine without 32-bit support).
Target amd64-unicode
SetCompressor /SOLID lzma
Name "Test AP"
OutFile "${OUT}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\testap"
; Installed again, it goes where it went the first time.
InstallDirRegKey HKCU "Software\Microsoft\Windows\CurrentVersion\Uninstall\testap" "InstallLocation"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\testap"
VIProductVersion "${NUMERIC}"
VIAddVersionKey "ProductName" "Test AP"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Test AP ${VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Test AP"
    SetShellVarContext current
    SetOutPath "$INSTDIR"
    File "${FILES}\testap.exe"
    File "${FILES}\README.txt"
    ; The shipped keyboard picture and example plan, looked for after the user's own
    ; settings folders: a keyboard.ini in %APPDATA%\testap comes first.
    SetOutPath "$INSTDIR\share"
    File "${FILES}\keyboard.ini"
    File "${FILES}\testplan.example.ini"
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateDirectory "$SMPROGRAMS\Test AP"
    CreateShortcut "$SMPROGRAMS\Test AP\Test AP.lnk" "$INSTDIR\testap.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Test AP"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Test AP developers"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\testap.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The settings and records the program made (testap.ini, testplan.ini, the results file in
; the user's data folder) are the station's: they stay.
Section "Uninstall"
    SetShellVarContext current
    Delete "$INSTDIR\testap.exe"
    Delete "$INSTDIR\share\keyboard.ini"
    Delete "$INSTDIR\share\testplan.example.ini"
    RMDir "$INSTDIR\share"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\Test AP\Test AP.lnk"
    RMDir "$SMPROGRAMS\Test AP"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
