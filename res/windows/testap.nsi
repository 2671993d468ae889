; The per-user installer of testap.exe for Windows: no administrator rights, a Start-menu
; entry, an entry under "Apps" to remove it, and an uninstaller that leaves nothing behind.
; makensis /DVERSION=... /DFILES=folder /DOUT=setup.exe testap.nsi (scripts/package-windows.sh)
; A 64-bit installer for a 64-bit program (and for Wine without 32-bit support).
Target amd64-unicode
SetCompressor /SOLID lzma
Name "Test AP"
OutFile "${OUT}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\testap"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\testap"
VIProductVersion "0.0.0.0"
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
    File "${FILES}\keyboard.ini"
    File "${FILES}\testplan.example.ini"
    File "${FILES}\README.txt"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateDirectory "$SMPROGRAMS\Test AP"
    CreateShortcut "$SMPROGRAMS\Test AP\Test AP.lnk" "$INSTDIR\testap.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Test AP"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Test AP developers"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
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
    Delete "$INSTDIR\keyboard.ini"
    Delete "$INSTDIR\testplan.example.ini"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\Test AP\Test AP.lnk"
    RMDir "$SMPROGRAMS\Test AP"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
