@rem The demo installer's setup step: runs in the destination after the extraction.
@echo Demo set up in %CD%> "%~dp0setup-log.txt"
