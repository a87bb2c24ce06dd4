; The Windows installer of Snipvault: a per-user installation (no administrator rights) of the
; portable folder, with Start-menu entry and uninstaller.
;
;   makensis -DVERSION=1.0.0.1 -DSOURCE_DIR=<portable folder> -DOUTFILE=<setup.exe> snipvault.nsi
;
; "-update" (what the program passes when it starts a downloaded installer): no questions, the
; running copy is closed through its "TfmMain" window, the files are replaced where the last
; installation put them, and the new program is started again.

; A 64-bit installer for the 64-bit program (and for Wine without 32-bit support).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh

!ifndef VERSION
  !error "VERSION is not defined"
!endif
!ifndef SOURCE_DIR
  !error "SOURCE_DIR is not defined"
!endif
!ifndef OUTFILE
  !define OUTFILE "snipvault-${VERSION}-setup.exe"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Snipvault"

Name "Snipvault"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Snipvault"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "Snipvault"
VIAddVersionKey /LANG=1033 "FileDescription" "Snipvault installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Snipvault"

Var Update

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  StrCpy $Update 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "-update" $R1
  ${IfNot} ${Errors}
    StrCpy $Update 1
    SetSilent silent
  ${EndIf}
FunctionEnd

; Asks a running copy to end (its "TfmMain" window quits on WM_CLOSE) and waits up to 10 s.
!macro CloseRunningCopy
  FindWindow $0 "TfmMain" "Snipvault"
  ${If} $0 <> 0
    SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
    StrCpy $1 0
    ${Do}
      Sleep 200
      IntOp $1 $1 + 1
      FindWindow $0 "TfmMain" "Snipvault"
      ${If} $1 >= 50
        ${Break}
      ${EndIf}
    ${LoopWhile} $0 <> 0
  ${EndIf}
!macroend

Section "Snipvault"
  !insertmacro CloseRunningCopy
  SetOutPath "$INSTDIR"
  ; A file still held by an ending copy is replaced at once when it lets go.
  SetOverwrite on
  File /r "${SOURCE_DIR}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Snipvault.lnk" "$INSTDIR\snipvault.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Snipvault"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Snipvault"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\snipvault.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${If} $Update = 1
    Exec '"$INSTDIR\snipvault.exe"'
  ${EndIf}
SectionEnd

Section "Uninstall"
  !insertmacro CloseRunningCopy
  Delete "$SMPROGRAMS\Snipvault.lnk"
  ; The program's own start-at-login value goes with it; its settings stay for a reinstall.
  DeleteRegValue HKCU "Software\Microsoft\Windows\CurrentVersion\Run" "Snipvault"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; Only what the installer put there: the folder may have been chosen by hand.
  Delete "$INSTDIR\snipvault.exe"
  Delete "$INSTDIR\*.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir /r "$INSTDIR\platforms"
  RMDir /r "$INSTDIR\styles"
  RMDir /r "$INSTDIR\imageformats"
  RMDir "$INSTDIR"
SectionEnd
