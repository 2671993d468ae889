; The per-user installer of testap.exe for Windows: no administrator rights, a Start-menu
; entry, an entry under "Apps" to remove it, and an uninstaller that removes all it installed
; (the station's own settings and records stay). A copy of the program running from the folder
; is closed first, or the setup fails with exit code 3 and changes nothing.
; makensis /DVERSION=... /DNUMERIC=1.2.3.0 /DFILES=folder /DICON=testap.ico /DOUT=setup.exe testap.nsi
; (scripts/package-windows.sh)
; A 64-bit installer for a 64-bit program (and for Wine without 32-bit support).
Target amd64-unicode
!include LogicLib.nsh
!include WinMessages.nsh
SetCompressor /SOLID lzma
Name "Test AP"
OutFile "${OUT}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\testap"
; Installed again, it goes where it went the first time.
InstallDirRegKey HKCU "Software\Microsoft\Windows\CurrentVersion\Uninstall\testap" "InstallLocation"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\testap"
Icon "${ICON}"
UninstallIcon "${ICON}"
VIProductVersion "${NUMERIC}"
VIAddVersionKey "ProductName" "Test AP"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Test AP ${VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"

; The program's window class (platform/windows/win32_window.cpp) and the flag that tells it it
; is being closed for an update.
!define WINDOW_CLASS "TestAP.MainWindow"
!define ENDSESSION_CLOSEAPP 1
; How long a copy is waited for, in steps of 200 ms.
!define WAIT_STEPS 75

; Whether the program's files in the folder are free: a running copy keeps its file from being
; opened for writing. $R2 is 1 when both are free (or absent), else 0.
!macro FILE_FREE path
    ${If} ${FileExists} "${path}"
        ClearErrors
        FileOpen $R3 "${path}" a
        ${If} ${Errors}
            StrCpy $R2 0
        ${Else}
            FileClose $R3
        ${EndIf}
    ${EndIf}
!macroend
!macro FILES_FREE un
Function ${un}program_files_free
    StrCpy $R2 1
    !insertmacro FILE_FREE "$INSTDIR\testap.exe"
    !insertmacro FILE_FREE "$INSTDIR\testap.com"
FunctionEnd
!macroend
!insertmacro FILES_FREE ""
!insertmacro FILES_FREE "un."

; A copy of the program that runs from the folder would keep its files, so that an install
; would record a version it did not put there and an uninstall would leave the program: each
; window of the program is asked to close as Windows asks a program to close for an update (the
; unit in progress is recorded), then its files are waited for. A copy that stays is named and,
; when it still stays, the setup ends with exit code 3 having changed nothing.
!macro CLOSE_RUNNING_COPIES un
Function ${un}close_running_copies
    StrCpy $R0 0
    StrCpy $R4 0 ; the window last asked to close: each is asked once
    ${Do}
        Call ${un}program_files_free
        ${If} $R2 = 1
            Return
        ${EndIf}
        FindWindow $R1 "${WINDOW_CLASS}" ""
        ${If} $R1 <> 0
        ${AndIf} $R1 <> $R4
            SendMessage $R1 ${WM_QUERYENDSESSION} 0 ${ENDSESSION_CLOSEAPP} /TIMEOUT=3000
            SendMessage $R1 ${WM_ENDSESSION} 1 ${ENDSESSION_CLOSEAPP} /TIMEOUT=3000
            StrCpy $R4 $R1
        ${EndIf}
        IntOp $R0 $R0 + 1
        ${If} $R0 >= ${WAIT_STEPS}
            MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
                "Test AP is still running from $INSTDIR. Close it, then retry." /SD IDCANCEL IDRETRY again
            SetErrorLevel 3
            Quit
            again:
            StrCpy $R0 0
        ${EndIf}
        Sleep 200
    ${Loop}
FunctionEnd
!macroend

!insertmacro CLOSE_RUNNING_COPIES ""
!insertmacro CLOSE_RUNNING_COPIES "un."

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Test AP"
    SetShellVarContext current
    Call close_running_copies
    ; A file that cannot be written is not passed over in silence: the version is recorded
    ; only when every file is the new one.
    SetOverwrite try
    ClearErrors
    SetOutPath "$INSTDIR"
    File "${FILES}\testap.exe"
    File "${FILES}\testap.com"
    File "${FILES}\README.txt"
    ; The shipped keyboard picture and example plan, looked for after the user's own
    ; settings folders: a keyboard.ini in %APPDATA%\testap comes first.
    SetOutPath "$INSTDIR\share"
    File "${FILES}\keyboard.ini"
    File "${FILES}\testplan.example.ini"
    SetOutPath "$INSTDIR"
    ${If} ${Errors}
        MessageBox MB_OK|MB_ICONSTOP "Some files in $INSTDIR could not be written: Test AP there is incomplete. Run the setup again." /SD IDOK
        SetErrorLevel 3
        Quit
    ${EndIf}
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
    Call un.close_running_copies
    Delete "$INSTDIR\testap.exe"
    Delete "$INSTDIR\testap.com"
    ; The entry to remove it stays while the program does.
    ${If} ${FileExists} "$INSTDIR\testap.exe"
    ${OrIf} ${FileExists} "$INSTDIR\testap.com"
        MessageBox MB_OK|MB_ICONSTOP "Test AP in $INSTDIR could not be removed: close it and try again." /SD IDOK
        SetErrorLevel 3
        Quit
    ${EndIf}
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
