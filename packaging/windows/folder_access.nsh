; Who may do what in the install folder, set by setup (included into CPack's
; NSIS script).
;
; The operators keep their code list files beside the program, so they must
; be able to create files in its folder and to read and write each other's
; lists. Nothing more: they may not change, rename or delete any file there,
; the program's own above all (a replaced program, or a library it would
; load, runs as every operator and administrator who starts it), nor change
; a list's access (the creator of a list could otherwise close it to the
; others). The operators are the group named on setup's command line,
;   /OPERATORS=NAME   (a local or domain group, or a SID such as S-1-5-32-545)
; without it, only the system and the administrators may use the folder.
;
; The folder's access list, in the security descriptor language (protected:
; nothing passed on from Program Files):
;   SYSTEM, Administrators    full control, passed on to everything in it
;   operators (folder)        0x1200ab: list, read attributes, traverse,
;                             create files; not folders, not delete children
;   operators (files)         0x12019f, passed on to files only: read and
;                             write data, attributes and extended attributes;
;                             not delete, not change access or owner
;   OWNER RIGHTS (files)      the same, so that the creator of a list has no
;                             more say over it than the other operators
; The program's own files (the program, README, LICENSE, the uninstaller):
;   SYSTEM, Administrators full control; operators 0x1200a9: read and run.
!include FileFunc.nsh
!include LogicLib.nsh

Var OperatorsSid

!define CODEPREGEN_ADMINS "(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"
!define CODEPREGEN_FILE_ADMINS "(A;;FA;;;SY)(A;;FA;;;BA)"

; Reads /OPERATORS= into $OperatorsSid as a SID string ("" when not given).
; A name that the system does not know stops setup before anything is
; installed.
Function CodepregenReadOperators
  StrCpy $OperatorsSid ""
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/OPERATORS=" $R1
  ${If} ${Errors}
  ${OrIf} $R1 == ""
    Return
  ${EndIf}
  StrCpy $R2 $R1 4
  ${If} $R2 == "S-1-"
    ; Checked by turning it into a SID and back.
    System::Call 'advapi32::ConvertStringSidToSidW(w R1, *p .R3) i .R4'
  ${Else}
    System::Alloc 256
    Pop $R3
    System::Call 'advapi32::LookupAccountNameW(p 0, w R1, p R3, *i 256, w .R5, *i ${NSIS_MAX_STRLEN}, *i .R6) i .R4'
  ${EndIf}
  ${If} $R4 != 0
    System::Call 'advapi32::ConvertSidToStringSidW(p R3, *p .R7) i .R4'
    ${If} $R4 != 0
      System::Call 'kernel32::lstrcpynW(w .R8, p R7, i ${NSIS_MAX_STRLEN})'
      System::Call 'kernel32::LocalFree(p R7)'
      StrCpy $OperatorsSid $R8
    ${EndIf}
  ${EndIf}
  ${If} $R2 == "S-1-"
    System::Call 'kernel32::LocalFree(p R3)'
  ${Else}
    System::Free $R3
  ${EndIf}
  ${If} $OperatorsSid == ""
    MessageBox MB_OK|MB_ICONSTOP "The operators' group $R1 (/OPERATORS=) is not known to this machine. Nothing was installed." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

; Before the core installation's section makes the folder: an unknown group
; stops setup with nothing made.
Section "-Operators' group"
  Call CodepregenReadOperators
SectionEnd

; Gives PATH the access list of the descriptor DESCRIPTOR (pushed after
; PATH), replacing what it had and what it inherited. Stops setup when the
; system refuses.
Function CodepregenSetAccess
  Exch $R1  ; descriptor
  Exch
  Exch $R0  ; path
  Push $R2
  Push $R3
  Push $R4
  Push $R5
  Push $R6
  System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w R1, i 1, *p .R2, p 0) i .R3'
  ${If} $R3 == 0
    MessageBox MB_OK|MB_ICONSTOP "Cannot make the access list $R1 for $R0." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  System::Call 'advapi32::GetSecurityDescriptorDacl(p R2, *i .R4, *p .R5, *i .R6) i .R3'
  ; SE_FILE_OBJECT 1; DACL_SECURITY_INFORMATION 4 with
  ; PROTECTED_DACL_SECURITY_INFORMATION 0x80000000. Existing files in the
  ; folder get what it passes on.
  System::Call 'advapi32::SetNamedSecurityInfoW(w R0, i 1, i 0x80000004, p 0, p 0, p R5, p 0) i .R3'
  System::Call 'kernel32::LocalFree(p R2)'
  ${If} $R3 != 0
    MessageBox MB_OK|MB_ICONSTOP "Cannot set the access of $R0 (error $R3)." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  Pop $R6
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R0
  Pop $R1
FunctionEnd

!macro CodepregenSetAccess PATH DESCRIPTOR
  Push "${PATH}"
  Push "${DESCRIPTOR}"
  Call CodepregenSetAccess
!macroend

; The folder's access, then the program's files' own.
Function CodepregenSetFolderAccess
  ${If} $OperatorsSid == ""
    MessageBox MB_OK|MB_ICONINFORMATION "No operators' group was named (/OPERATORS=NAME): only the administrators may use $INSTDIR. See README.md." /SD IDOK
    !insertmacro CodepregenSetAccess "$INSTDIR" "D:P${CODEPREGEN_ADMINS}"
    StrCpy $R9 "D:P${CODEPREGEN_FILE_ADMINS}"
  ${Else}
    !insertmacro CodepregenSetAccess "$INSTDIR" "D:P${CODEPREGEN_ADMINS}(A;;0x1200ab;;;$OperatorsSid)(A;OIIO;0x12019f;;;$OperatorsSid)(A;OIIO;0x12019f;;;OW)"
    StrCpy $R9 "D:P${CODEPREGEN_FILE_ADMINS}(A;;0x1200a9;;;$OperatorsSid)"
  ${EndIf}
  !insertmacro CodepregenSetAccess "$INSTDIR\codepregen.exe" $R9
  !insertmacro CodepregenSetAccess "$INSTDIR\README.md" $R9
  !insertmacro CodepregenSetAccess "$INSTDIR\LICENSE" $R9
  !insertmacro CodepregenSetAccess "$INSTDIR\Uninstall.exe" $R9
FunctionEnd
