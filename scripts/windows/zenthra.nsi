; Zenthra's Windows installer: the program folder made by scripts/build-windows.sh, a Start-menu entry and an
; uninstaller, for the current user or for everyone (chosen on a page, or /CurrentUser or /AllUsers with /S).
; makensis -DVERSION=1.0 -DSOURCE=<the folder> -DOUTFILE=<the installer> zenthra.nsi
; A 64-bit installer for the 64-bit program; it also runs where Wine has no 32-bit side.
Target amd64-unicode
Name "Zenthra"
OutFile "${OUTFILE}"
SetCompressor /SOLID lzma

!define APPKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zenthra"
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_INSTDIR "Zenthra"
!define MULTIUSER_INSTALLMODE_DEFAULT_CURRENTUSER
!define MULTIUSER_USE_PROGRAMFILES64
!include MultiUser.nsh
!include MUI2.nsh

!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "Zenthra"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Zenthra installer"
VIAddVersionKey "LegalCopyright" "The Zenthra developers"

Function .onInit
  !insertmacro MULTIUSER_INIT
FunctionEnd

; Whatever its command line says (nothing, when started by hand from the program's folder), the uninstaller
; works in the mode its own installation was made in, the one whose entry names this folder: the uninstaller
; of an installation for everyone must take the all-users Start-menu entry and registry key along.
Function un.onInit
  !insertmacro MULTIUSER_UNINIT
  ReadRegStr $0 HKLM "${APPKEY}" "InstallLocation"
  ReadRegStr $1 HKCU "${APPKEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    Call un.MultiUser.InstallMode.AllUsers
  ${ElseIf} $1 == $INSTDIR
    Call un.MultiUser.InstallMode.CurrentUser
  ${EndIf}
FunctionEnd

Section "Zenthra"
  SetOutPath "$INSTDIR"
  File /r "${SOURCE}\*.*"
  ; The uninstaller beside the executable also tells the program it is installed: its folder is the
  ; installer's, and the user's phrase lists, pictures and music go to %LOCALAPPDATA%\Zenthra.
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\Zenthra.lnk" "$INSTDIR\zenthra.exe"
  WriteRegStr SHCTX "${APPKEY}" "DisplayName" "Zenthra"
  WriteRegStr SHCTX "${APPKEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${APPKEY}" "Publisher" "The Zenthra developers"
  WriteRegStr SHCTX "${APPKEY}" "DisplayIcon" "$INSTDIR\zenthra.exe"
  WriteRegStr SHCTX "${APPKEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${APPKEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${APPKEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${APPKEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${APPKEY}" "NoRepair" 1
SectionEnd

; The program and its shortcut go; the user's own folder (%LOCALAPPDATA%\Zenthra) stays.
Section "Uninstall"
  Delete "$SMPROGRAMS\Zenthra.lnk"
  RMDir /r "$INSTDIR"
  DeleteRegKey SHCTX "${APPKEY}"
SectionEnd
