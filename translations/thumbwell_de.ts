<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>Failure</name>
    <message>
        <source>The file was changed by another program.</source>
        <translation>Die Datei wurde von einem anderen Programm geändert.</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>Failed to save original - exiting to avoid loss! %1</source>
        <translation>Original konnte nicht gesichert werden – Vorgang wird angehalten, um Datenverlust zu vermeiden! %1</translation>
    </message>
    <message>
        <source>The name &quot;%1&quot; is taken by another file.</source>
        <translation>Der Name &quot;%1&quot; ist bereits von einer anderen Datei belegt.</translation>
    </message>
    <message>
        <source>There is no room left on the disk for the copy.</source>
        <translation>Auf dem Datenträger ist kein Platz mehr für die Kopie.</translation>
    </message>
    <message>
        <source>There is no permission to make &quot;%1&quot;.</source>
        <translation>Es fehlt die Berechtigung, &quot;%1&quot; zu erstellen.</translation>
    </message>
    <message>
        <source>The disk holding the photograph is read-only.</source>
        <translation>Der Datenträger mit dem Foto ist schreibgeschützt.</translation>
    </message>
    <message>
        <source>Out of system resources</source>
        <translation>Nicht genügend Systemressourcen</translation>
    </message>
    <message>
        <source>Unknown exception</source>
        <translation>Unbekannte Ausnahme</translation>
    </message>
    <message>
        <source>Invalid floating point operation</source>
        <translation>Ungültige Gleitkommaoperation</translation>
    </message>
    <message>
        <source>Floating point division by zero</source>
        <translation>Gleitkommadivision durch null</translation>
    </message>
    <message>
        <source>Thumbnail check failed</source>
        <translation>Prüfung des Vorschaubilds fehlgeschlagen</translation>
    </message>
    <message>
        <source>The quality must be from 1 to 100, not %1</source>
        <translation>Die Qualität muss zwischen 1 und 100 liegen, nicht bei %1</translation>
    </message>
    <message>
        <source>Cannot restore &quot;%1&quot;. %2</source>
        <translation>&quot;%1&quot; kann nicht wiederhergestellt werden. %2</translation>
    </message>
    <message>
        <source>&quot;%1&quot; has other names, so it is not a copy Thumbwell kept.</source>
        <translation>&quot;%1&quot; hat weitere Namen und ist daher keine von Thumbwell behaltene Kopie.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; belongs to another user.</source>
        <translation>&quot;%1&quot; gehört einem anderen Benutzer.</translation>
    </message>
    <message>
        <source>It is not a thumbnail Thumbwell made with its original kept, or it was changed since.</source>
        <translation>Dies ist kein Vorschaubild, zu dem Thumbwell das Original behalten hat, oder es wurde seitdem geändert.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not the original Thumbwell kept for it.</source>
        <translation>&quot;%1&quot; ist nicht das Original, das Thumbwell dafür behalten hat.</translation>
    </message>
    <message>
        <source>AVIF decode failed: %1</source>
        <translation>AVIF-Dekodierung fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>AVIF encode failed: %1</source>
        <translation>AVIF-Kodierung fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>Cannot create file &quot;%1&quot;. %2</source>
        <translation>Datei &quot;%1&quot; kann nicht erstellt werden. %2</translation>
    </message>
    <message>
        <source>Cannot open file &quot;%1&quot;. %2</source>
        <translation>Datei &quot;%1&quot; kann nicht geöffnet werden. %2</translation>
    </message>
    <message>
        <source>Stream write error</source>
        <translation>Fehler beim Schreiben des Datenstroms</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is a symbolic link.</source>
        <translation>&quot;%1&quot; ist eine symbolische Verknüpfung.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a regular file.</source>
        <translation>&quot;%1&quot; ist keine reguläre Datei.</translation>
    </message>
    <message>
        <source>The copy is not beside it.</source>
        <translation>Die Kopie liegt nicht im selben Ordner.</translation>
    </message>
    <message>
        <source>Cannot create folder &quot;%1&quot;. %2</source>
        <translation>Ordner &quot;%1&quot; kann nicht erstellt werden. %2</translation>
    </message>
    <message>
        <source>This is not a JPEG file (JPEG error #%1).</source>
        <translation>Dies ist keine JPEG-Datei (JPEG-Fehler #%1).</translation>
    </message>
    <message>
        <source>The file is empty (JPEG error #%1).</source>
        <translation>Die Datei ist leer (JPEG-Fehler #%1).</translation>
    </message>
    <message>
        <source>The file ends early: the picture is incomplete (JPEG error #%1).</source>
        <translation>Die Datei endet vorzeitig: Das Bild ist unvollständig (JPEG-Fehler #%1).</translation>
    </message>
    <message>
        <source>The picture is larger than this program can read (JPEG error #%1).</source>
        <translation>Das Bild ist größer, als dieses Programm lesen kann (JPEG-Fehler #%1).</translation>
    </message>
    <message>
        <source>The picture needs more memory than this program may use (JPEG error #%1).</source>
        <translation>Das Bild benötigt mehr Speicher, als dieses Programm verwenden darf (JPEG-Fehler #%1).</translation>
    </message>
    <message>
        <source>The picture has more than 8 bits per colour, which this program cannot read (JPEG error #%1).</source>
        <translation>Das Bild hat mehr als 8 Bit pro Farbkanal, was dieses Programm nicht lesen kann (JPEG-Fehler #%1).</translation>
    </message>
    <message>
        <source>The picture is stored in a kind of JPEG that this program cannot read (JPEG error #%1).</source>
        <translation>Das Bild ist in einer JPEG-Variante gespeichert, die dieses Programm nicht lesen kann (JPEG-Fehler #%1).</translation>
    </message>
    <message>
        <source>The picture&apos;s colours are stored in a way this program cannot read (JPEG error #%1).</source>
        <translation>Die Farben des Bildes sind auf eine Weise gespeichert, die dieses Programm nicht lesen kann (JPEG-Fehler #%1).</translation>
    </message>
    <message>
        <source>The file is damaged: a table needed to decode the picture is missing or broken (JPEG error #%1).</source>
        <translation>Die Datei ist beschädigt: Eine zum Dekodieren des Bildes nötige Tabelle fehlt oder ist defekt (JPEG-Fehler #%1).</translation>
    </message>
    <message>
        <source>The file is damaged: its structure is not that of a JPEG picture (JPEG error #%1).</source>
        <translation>Die Datei ist beschädigt: Ihr Aufbau entspricht nicht dem eines JPEG-Bildes (JPEG-Fehler #%1).</translation>
    </message>
    <message>
        <source>The picture is stored in more than %1 scans, more than this program reads.</source>
        <translation>Das Bild ist in mehr als %1 Scans gespeichert; so viele liest dieses Programm nicht.</translation>
    </message>
    <message>
        <source>The file is damaged: it claims far more picture than a file of its size can hold.</source>
        <translation>Die Datei ist beschädigt: Sie gibt weit mehr Bilddaten an, als eine Datei ihrer Größe enthalten kann.</translation>
    </message>
    <message>
        <source>The file ends early: the picture is incomplete.</source>
        <translation>Die Datei endet vorzeitig: Das Bild ist unvollständig.</translation>
    </message>
    <message>
        <source>The file is damaged: its picture data is corrupt.</source>
        <translation>Die Datei ist beschädigt: Ihre Bilddaten sind fehlerhaft.</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>Abgebrochen</translation>
    </message>
    <message>
        <source>The picture could not be read (JPEG error #%1).</source>
        <translation>Das Bild konnte nicht gelesen werden (JPEG-Fehler #%1).</translation>
    </message>
    <message>
        <source>The thumbnail could not be written as a JPEG picture (JPEG error #%1).</source>
        <translation>Das Vorschaubild konnte nicht als JPEG-Bild geschrieben werden (JPEG-Fehler #%1).</translation>
    </message>
    <message>
        <source>WebP holds no picture larger than 16383 pixels on a side</source>
        <translation>WebP kann keine Bilder mit mehr als 16383 Pixeln Seitenlänge aufnehmen</translation>
    </message>
    <message>
        <source>WebP decode failed</source>
        <translation>WebP-Dekodierung fehlgeschlagen</translation>
    </message>
    <message>
        <source>The HEIF library could not be opened: %1</source>
        <translation>Die HEIF-Bibliothek konnte nicht geöffnet werden: %1</translation>
    </message>
    <message>
        <source>The %1 file is damaged: %2</source>
        <translation>Die %1-Datei ist beschädigt: %2</translation>
    </message>
    <message>
        <source>The %1 thumbnail could not be encoded: %2</source>
        <translation>Das %1-Vorschaubild konnte nicht kodiert werden: %2</translation>
    </message>
    <message>
        <source>The picture is too large (%1 x %2 pixels)</source>
        <translation>Das Bild ist zu groß (%1 x %2 Pixel)</translation>
    </message>
    <message>
        <source>Originals are kept only when the photographs are replaced in place, not with another folder or format, several sizes or names of your own</source>
        <translation>Originale werden nur behalten, wenn die Fotos direkt ersetzt werden, nicht bei einem anderen Ordner oder Format, mehreren Größen oder eigenen Namen</translation>
    </message>
    <message>
        <source>A file name cannot hold a folder: %1</source>
        <translation>Ein Dateiname kann keinen Ordner enthalten: %1</translation>
    </message>
    <message>
        <source>Unknown field in the name %1: use {name}, {ext}, {size}, {width} or {height}</source>
        <translation>Unbekanntes Feld im Namen %1: verwenden Sie {name}, {ext}, {size}, {width} oder {height}</translation>
    </message>
    <message>
        <source>The name %1 gives no file name</source>
        <translation>Der Name %1 ergibt keinen Dateinamen</translation>
    </message>
    <message>
        <source>With several sizes the name needs {size}, {width} or {height}: %1</source>
        <translation>Bei mehreren Größen braucht der Name {size}, {width} oder {height}: %1</translation>
    </message>
    <message>
        <source>A preset needs a name</source>
        <translation>Eine Vorgabe braucht einen Namen</translation>
    </message>
    <message>
        <source>A preset&apos;s name cannot hold a line break, &quot;[&quot; or &quot;]&quot;</source>
        <translation>Der Name einer Vorgabe kann keinen Zeilenumbruch, &quot;[&quot; oder &quot;]&quot; enthalten</translation>
    </message>
    <message>
        <source>A preset&apos;s name can be at most %1 bytes long</source>
        <translation>Der Name einer Vorgabe darf höchstens %1 Bytes lang sein</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is the name of a built-in preset</source>
        <translation>&quot;%1&quot; ist der Name einer eingebauten Vorgabe</translation>
    </message>
    <message>
        <source>&quot;%1&quot; are not sizes Thumbwell reads: write them as 200, 400 or 300x200</source>
        <translation>&quot;%1&quot; sind keine Größen, die Thumbwell liest: schreiben Sie sie als 200, 400 oder 300x200</translation>
    </message>
    <message>
        <source>The size %1 is asked for twice</source>
        <translation>Die Größe %1 ist zweimal angegeben</translation>
    </message>
    <message>
        <source>The size %1 is smaller than a thumbnail can be: at least 1 pixel a side</source>
        <translation>Die Größe %1 ist kleiner, als ein Vorschaubild sein kann: mindestens 1 Pixel je Seite</translation>
    </message>
    <message>
        <source>The size %1 is larger than a thumbnail can be: at most %2 pixels a side for %3</source>
        <translation>Die Größe %1 ist größer, als ein Vorschaubild sein kann: höchstens %2 Pixel je Seite für %3</translation>
    </message>
    <message>
        <source>The size %1 is larger than a thumbnail can be: at most %2 pixels in all for %3</source>
        <translation>Die Größe %1 ist größer, als ein Vorschaubild sein kann: höchstens %2 Pixel insgesamt für %3</translation>
    </message>
    <message>
        <source>The size %1 is larger than a thumbnail can be: a picture in memory holds at most %2 pixels</source>
        <translation>Die Größe %1 ist größer, als ein Vorschaubild sein kann: ein Bild im Speicher fasst höchstens %2 Pixel</translation>
    </message>
    <message>
        <source>A padding of %1 leaves no room for the picture in a size of %2</source>
        <translation>Ein Abstand von %1 lässt in der Größe %2 keinen Platz für das Bild</translation>
    </message>
    <message>
        <source>A padding of %1 makes the picture too large in a size of %2: a picture in memory holds at most %3 pixels</source>
        <translation>Ein Abstand von %1 macht das Bild in der Größe %2 zu groß: ein Bild im Speicher fasst höchstens %3 Pixel</translation>
    </message>
    <message>
        <source>The file is read-only.</source>
        <translation>Die Datei ist schreibgeschützt.</translation>
    </message>
    <message>
        <source>The file is the original Thumbwell kept for &quot;%1&quot;: it stays as it is.</source>
        <translation>Die Datei ist das Original, das Thumbwell für „%1“ aufbewahrt hat: Sie bleibt, wie sie ist.</translation>
    </message>
</context>
<context>
    <name>Preset</name>
    <message>
        <source>WebP at 1x and 2x into thumbs</source>
        <translation>WebP in 1x und 2x nach thumbs</translation>
    </message>
    <message>
        <source>Squares cut to the subject, 1x and 2x, into thumbs</source>
        <translation>Auf das Motiv zugeschnittene Quadrate, 1x und 2x, nach thumbs</translation>
    </message>
    <message>
        <source>Three WebP widths for a srcset into web</source>
        <translation>Drei WebP-Breiten für ein srcset nach web</translation>
    </message>
</context>
<context>
    <name>TAccessibility</name>
    <message>
        <source>Increase %1</source>
        <translation>%1 erhöhen</translation>
    </message>
    <message>
        <source>Steps the value up by one.</source>
        <translation>Erhöht den Wert um eins.</translation>
    </message>
    <message>
        <source>Decrease %1</source>
        <translation>%1 verringern</translation>
    </message>
    <message>
        <source>Steps the value down by one.</source>
        <translation>Verringert den Wert um eins.</translation>
    </message>
    <message>
        <source>Photographs</source>
        <translation>Fotos</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>The thumbnail&apos;s edge in pixels.</source>
        <translation>Die Kantenlänge des Vorschaubilds in Pixeln.</translation>
    </message>
    <message>
        <source>Padding</source>
        <translation>Abstand</translation>
    </message>
    <message>
        <source>The room in pixels between the picture and the thumbnail&apos;s edge.</source>
        <translation>Der Abstand in Pixeln zwischen dem Bild und dem Rand des Vorschaubilds.</translation>
    </message>
    <message>
        <source>Border width</source>
        <translation>Randbreite</translation>
    </message>
    <message>
        <source>The border&apos;s width in pixels, 0 to 5.</source>
        <translation>Die Breite des Rands in Pixeln, 0 bis 5.</translation>
    </message>
    <message>
        <source>Background colour as hex</source>
        <translation>Hintergrundfarbe als Hexwert</translation>
    </message>
    <message>
        <source>The background colour as six hexadecimal digits: red, green, blue.</source>
        <translation>Die Hintergrundfarbe als sechs Hexadezimalziffern: Rot, Grün, Blau.</translation>
    </message>
    <message>
        <source>Background colour</source>
        <translation>Hintergrundfarbe</translation>
    </message>
    <message>
        <source>The thumbnail&apos;s background colour. Space or Enter opens the colour dialog.</source>
        <translation>Die Hintergrundfarbe des Vorschaubilds. Leertaste oder Enter öffnet die Farbauswahl.</translation>
    </message>
    <message>
        <source>Border colour as hex</source>
        <translation>Randfarbe als Hexwert</translation>
    </message>
    <message>
        <source>The border colour as six hexadecimal digits: red, green, blue.</source>
        <translation>Die Randfarbe als sechs Hexadezimalziffern: Rot, Grün, Blau.</translation>
    </message>
    <message>
        <source>Border colour</source>
        <translation>Randfarbe</translation>
    </message>
    <message>
        <source>The colour of the thumbnail&apos;s border. Space or Enter opens the colour dialog.</source>
        <translation>Die Farbe des Rands um das Vorschaubild. Leertaste oder Enter öffnet die Farbauswahl.</translation>
    </message>
    <message>
        <source>Makes the thumbnail of each listed photograph not yet made, in place or as the Output choices say; during a run, stops it.</source>
        <translation>Erstellt das Vorschaubild jedes noch nicht fertigen Fotos der Liste, ersetzend oder wie unter Ausgabe gewählt; hält einen laufenden Durchlauf an.</translation>
    </message>
    <message>
        <source>Keep original</source>
        <translation>Original behalten</translation>
    </message>
    <message>
        <source>Keeps a copy of each photograph beside it, as name_orig.jpg, before it is replaced.</source>
        <translation>Legt von jedem Foto vor dem Ersetzen eine Kopie als name_orig.jpg daneben ab.</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source>How many files of the run are done.</source>
        <translation>Wie viele Dateien des Durchlaufs fertig sind.</translation>
    </message>
    <message>
        <source>How the last run or restore ended.</source>
        <translation>Wie der letzte Durchlauf oder die letzte Wiederherstellung endete.</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Statusmeldung</translation>
    </message>
    <message>
        <source>Status: %1</source>
        <translation>Statusmeldung: %1</translation>
    </message>
    <message>
        <source>Opens where and how the thumbnails are written: in place or into a folder, the format and its quality, the sizes, the fit, the names and the presets.</source>
        <translation>Öffnet, wo und wie die Vorschaubilder geschrieben werden: ersetzend oder in einen Ordner, das Format und seine Qualität, die Größen, die Einpassung, die Namen und die Vorgaben.</translation>
    </message>
</context>
<context>
    <name>TDesktopNotice</name>
    <message>
        <source>Thumbwell&apos;s run has ended</source>
        <translation>Thumbwells Durchlauf ist beendet</translation>
    </message>
    <message>
        <source>Show Thumbwell</source>
        <translation>Thumbwell zeigen</translation>
    </message>
</context>
<context>
    <name>TEntryList</name>
    <message>
        <source>Made: replaced by its thumbnail.</source>
        <translation>Fertig: durch sein Vorschaubild ersetzt.</translation>
    </message>
    <message>
        <source>Made: its thumbnail is %1.</source>
        <translation>Fertig: das Vorschaubild ist %1.</translation>
    </message>
    <message>
        <source>Made with other choices: GO makes it again.</source>
        <translation>Mit anderen Einstellungen fertig: GO erstellt es erneut.</translation>
    </message>
    <message>
        <source>Made: its thumbnails are %1.</source>
        <translation>Fertig: die Vorschaubilder sind %1.</translation>
    </message>
    <message>
        <source>Made earlier: a thumbnail Thumbwell made, passed over.</source>
        <translation>Früher erstellt: ein Vorschaubild von Thumbwell, übergangen.</translation>
    </message>
    <message>
        <source>Made earlier with other choices: GO makes it again from its kept original.</source>
        <translation>Früher mit anderen Einstellungen erstellt: GO erstellt es neu aus dem aufbewahrten Original.</translation>
    </message>
    <message>
        <source>Made earlier with other choices; its original was not kept, so GO passes over it.</source>
        <translation>Früher mit anderen Einstellungen erstellt; das Original wurde nicht aufbewahrt, daher übergeht GO es.</translation>
    </message>
    <message>
        <source>Made with %1, the same file under another name.</source>
        <translation>Mit %1 erstellt: dieselbe Datei unter einem anderen Namen.</translation>
    </message>
</context>
<context>
    <name>TFailureList</name>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Anhalten</translation>
    </message>
    <message>
        <source>Skip this file</source>
        <translation>Diese Datei überspringen</translation>
    </message>
    <message>
        <source>Skip all like this</source>
        <translation>Alle aus diesem Grund überspringen</translation>
    </message>
    <message>
        <source>Skip all failing files</source>
        <translation>Alle Dateien mit Fehlern überspringen</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>All files (*)</source>
        <translation>Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Anhalten</translation>
    </message>
    <message>
        <source>GO</source>
        <translation>Los</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>Padding</source>
        <translation>Abstand</translation>
    </message>
    <message>
        <source>Background</source>
        <translation>Hintergrund</translation>
    </message>
    <message>
        <source>Border</source>
        <translation>Rand</translation>
    </message>
    <message>
        <source>Border width</source>
        <translation>Randbreite</translation>
    </message>
    <message>
        <source> Keep original</source>
        <translation> Original behalten</translation>
    </message>
    <message>
        <source>Add a folder</source>
        <translation>Ordner hinzufügen</translation>
    </message>
    <message>
        <source>%1 file was skipped and left as it was:</source>
        <translation>%1 Datei wurde übersprungen und blieb unverändert:</translation>
    </message>
    <message>
        <source>%1 files were skipped and left as they were:</source>
        <translation>%1 Dateien wurden übersprungen und blieben unverändert:</translation>
    </message>
    <message>
        <source>Restore original</source>
        <translation>Original wiederherstellen</translation>
    </message>
    <message>
        <source>Restore all originals</source>
        <translation>Alle Originale wiederherstellen</translation>
    </message>
    <message>
        <source>Remove from list</source>
        <translation>Aus der Liste entfernen</translation>
    </message>
    <message>
        <source>Remove made entries</source>
        <translation>Fertige Einträge entfernen</translation>
    </message>
    <message>
        <source>%1 original could not be put back:</source>
        <translation>%1 Original konnte nicht wiederhergestellt werden:</translation>
    </message>
    <message>
        <source>%1 originals could not be put back:</source>
        <translation>%1 Originale konnten nicht wiederhergestellt werden:</translation>
    </message>
    <message>
        <source>Where and how the thumbnails are written (Ctrl+E)</source>
        <translation>Wo und wie die Vorschaubilder geschrieben werden (Strg+E)</translation>
    </message>
    <message>
        <source>Output: %1</source>
        <translation>Ausgabe: %1</translation>
    </message>
    <message>
        <source>Add files…</source>
        <translation>Dateien hinzufügen …</translation>
    </message>
    <message>
        <source>Add folder…</source>
        <translation>Ordner hinzufügen …</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>Einfügen</translation>
    </message>
    <message>
        <source>Drop photographs: JPEG, HEIC, PNG, WebP, AVIF, TIFF</source>
        <translation>Fotos hierher ziehen: JPEG, HEIC, PNG, WebP, AVIF, TIFF</translation>
    </message>
    <message>
        <source>Pictures (*.jpg *.jpeg *.jpe *.jfif *.heic *.heif *.hif *.png *.webp *.avif *.tif *.tiff *.JPG *.JPEG *.JPE *.JFIF *.HEIC *.HEIF *.HIF *.PNG *.WEBP *.AVIF *.TIF *.TIFF)</source>
        <translation>Bilder (*.jpg *.jpeg *.jpe *.jfif *.heic *.heif *.hif *.png *.webp *.avif *.tif *.tiff *.JPG *.JPEG *.JPE *.JFIF *.HEIC *.HEIF *.HIF *.PNG *.WEBP *.AVIF *.TIF *.TIFF)</translation>
    </message>
    <message>
        <source>Add pictures</source>
        <translation>Bilder hinzufügen</translation>
    </message>
</context>
<context>
    <name>TListHint</name>
    <message>
        <source>The photographs GO turns into thumbnails, in this order. Delete removes the selected entries; the context menu adds, removes and restores.</source>
        <translation>Die Fotos, die die Schaltfläche Los in dieser Reihenfolge in Vorschaubilder umwandelt. Entf entfernt die ausgewählten Einträge; das Kontextmenü fügt hinzu, entfernt und stellt wieder her.</translation>
    </message>
    <message>
        <source>Drop photographs here from a file manager, or add them:
%1: choose files
%2: choose a folder
%3: paste files copied in a file manager</source>
        <translation>Fotos aus einer Dateiverwaltung hierher ziehen oder hinzufügen:
%1: Dateien auswählen
%2: Ordner auswählen
%3: in einer Dateiverwaltung kopierte Dateien einfügen</translation>
    </message>
    <message>
        <source>How many photographs the list holds.</source>
        <translation>Wie viele Fotos die Liste enthält.</translation>
    </message>
    <message>
        <source>1 entry</source>
        <translation>1 Eintrag</translation>
    </message>
    <message>
        <source>%1 entries</source>
        <translation>%1 Einträge</translation>
    </message>
    <message>
        <source>No entries</source>
        <translation>Keine Einträge</translation>
    </message>
</context>
<context>
    <name>TOutputDialog</name>
    <message>
        <source>Into folder:</source>
        <translation>In Ordner:</translation>
    </message>
    <message>
        <source>Choose…</source>
        <translation>Auswählen …</translation>
    </message>
    <message>
        <source>Overwrite existing files</source>
        <translation>Vorhandene Dateien überschreiben</translation>
    </message>
    <message>
        <source>Output</source>
        <translation>Ausgabe</translation>
    </message>
    <message>
        <source>thumbs, or a full path</source>
        <translation>thumbs oder ein vollständiger Pfad</translation>
    </message>
    <message>
        <source>A relative folder is taken inside each photograph&apos;s own folder; a full path is one folder for all. It is made when missing.</source>
        <translation>Ein relativer Ordner liegt im Ordner des jeweiligen Fotos; ein vollständiger Pfad ist ein gemeinsamer Ordner für alle. Fehlt der Ordner, wird er angelegt.</translation>
    </message>
    <message>
        <source>Replace a file of yours at a thumbnail&apos;s name; otherwise the thumbnail takes the next free numbered name, such as a[1].jpg.</source>
        <translation>Eine eigene Datei mit dem Namen eines Vorschaubilds ersetzen; sonst erhält das Vorschaubild den nächsten freien nummerierten Namen, etwa a[1].jpg.</translation>
    </message>
    <message>
        <source>Thumbnails:</source>
        <translation>Vorschaubilder:</translation>
    </message>
    <message>
        <source>Format:</source>
        <translation>Format:</translation>
    </message>
    <message>
        <source>Quality:</source>
        <translation>Qualität:</translation>
    </message>
    <message>
        <source>%1, in place</source>
        <translation>%1, ersetzend</translation>
    </message>
    <message>
        <source>%1, beside</source>
        <translation>%1, daneben</translation>
    </message>
    <message>
        <source>%1 to %2</source>
        <translation>%1 in %2</translation>
    </message>
    <message>
        <source>Replace the photographs</source>
        <translation>Fotos ersetzen</translation>
    </message>
    <message>
        <source>Beside the photographs</source>
        <translation>Neben den Fotos</translation>
    </message>
    <message>
        <source>Folder for the thumbnails</source>
        <translation>Ordner für die Vorschaubilder</translation>
    </message>
    <message>
        <source>Destination folder</source>
        <translation>Zielordner</translation>
    </message>
    <message>
        <source>Opens a dialog to pick the folder.</source>
        <translation>Öffnet einen Dialog zur Wahl des Ordners.</translation>
    </message>
    <message>
        <source>From 1 to 100; higher keeps more detail in larger files.</source>
        <translation>Von 1 bis 100; höher bewahrt mehr Details in größeren Dateien.</translation>
    </message>
    <message>
        <source>Own format</source>
        <translation>Eigenes Format</translation>
    </message>
    <message>
        <source>Own format: each photograph&apos;s thumbnail in the photograph&apos;s own format (a PNG stays a PNG, a HEIC a HEIC). With one format for all, a photograph of another format keeps its file and gets its thumbnail beside it as a new file.</source>
        <translation>Eigenes Format: jedes Vorschaubild im Format seines Fotos (ein PNG bleibt ein PNG, ein HEIC ein HEIC). Mit einem Format für alle behält ein Foto anderen Formats seine Datei und bekommt sein Vorschaubild als neue Datei daneben.</translation>
    </message>
    <message>
        <source>In place</source>
        <translation>Ersetzend</translation>
    </message>
    <message>
        <source>Save as preset…</source>
        <translation>Als Vorgabe speichern …</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Keep the photographs&apos; dates</source>
        <translation>Datum der Fotos behalten</translation>
    </message>
    <message>
        <source>the Size square</source>
        <translation>das Quadrat der Größe</translation>
    </message>
    <message>
        <source>Empty: one square of the window&apos;s Size. Otherwise every size to make from one decode of each photograph, such as 200, 400 or 300x200 (width x height). Several sizes always make new files.</source>
        <translation>Leer: ein Quadrat der Größe im Fenster. Sonst jede Größe, die aus einem Dekodieren jedes Fotos entsteht, etwa 200, 400 oder 300x200 (Breite x Höhe). Mehrere Größen ergeben immer neue Dateien.</translation>
    </message>
    <message>
        <source>Whole picture, padded</source>
        <translation>Ganzes Bild, mit Rand aufgefüllt</translation>
    </message>
    <message>
        <source>Filled, cut about the centre</source>
        <translation>Ausgefüllt, um die Mitte beschnitten</translation>
    </message>
    <message>
        <source>Filled, cut to the subject</source>
        <translation>Ausgefüllt, auf das Motiv beschnitten</translation>
    </message>
    <message>
        <source>How the picture fills each size: whole, on the background; or covering it, cut about its centre or where it shows most.</source>
        <translation>Wie das Bild jede Größe füllt: ganz, auf dem Hintergrund; oder deckend, um seine Mitte beschnitten oder dort, wo es am meisten zeigt.</translation>
    </message>
    <message>
        <source>The names of new files: {name} is the photograph&apos;s name, {ext} the extension, {size}, {width} and {height} the size. Empty for the default names; names of your own always make new files.</source>
        <translation>Die Namen neuer Dateien: {name} ist der Name des Fotos, {ext} die Endung, {size}, {width} und {height} die Größe. Leer für die üblichen Namen; eigene Namen ergeben immer neue Dateien.</translation>
    </message>
    <message>
        <source>Each thumbnail gets its photograph&apos;s modification time.</source>
        <translation>Jedes Vorschaubild erhält das Änderungsdatum seines Fotos.</translation>
    </message>
    <message>
        <source>Sets the sizes, fit, format, quality, folder and names at once: a built-in preset or one of yours.</source>
        <translation>Setzt Größen, Einpassung, Format, Qualität, Ordner und Namen auf einmal: eine eingebaute Vorgabe oder eine eigene.</translation>
    </message>
    <message>
        <source>Keeps these choices as a preset under a name of yours.</source>
        <translation>Speichert diese Einstellungen als Vorgabe unter einem Namen Ihrer Wahl.</translation>
    </message>
    <message>
        <source>Deletes the chosen preset of yours.</source>
        <translation>Löscht die gewählte eigene Vorgabe.</translation>
    </message>
    <message>
        <source>Preset:</source>
        <translation>Vorgabe:</translation>
    </message>
    <message>
        <source>Sizes:</source>
        <translation>Größen:</translation>
    </message>
    <message>
        <source>Fit:</source>
        <translation>Einpassung:</translation>
    </message>
    <message>
        <source>Names:</source>
        <translation>Namen:</translation>
    </message>
    <message>
        <source>Preset</source>
        <translation>Vorgabe</translation>
    </message>
    <message>
        <source>Sizes</source>
        <translation>Größen</translation>
    </message>
    <message>
        <source>Fit</source>
        <translation>Einpassung</translation>
    </message>
    <message>
        <source>Names of new files</source>
        <translation>Namen neuer Dateien</translation>
    </message>
    <message>
        <source>Why GO refuses these choices</source>
        <translation>Warum GO diese Einstellungen ablehnt</translation>
    </message>
    <message>
        <source>fill</source>
        <translation>gefüllt</translation>
    </message>
    <message>
        <source>smart</source>
        <translation>Motiv</translation>
    </message>
    <message>
        <source>Originals are kept only when the thumbnails replace the photographs. With a folder, another format, several sizes or names of your own the photographs are not touched.</source>
        <translation>Originale werden nur behalten, wenn die Vorschaubilder die Fotos ersetzen. Bei einem Ordner, einem anderen Format, mehreren Größen oder eigenen Namen bleiben die Fotos unangetastet.</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Keine</translation>
    </message>
    <message>
        <source>Save as preset</source>
        <translation>Als Vorgabe speichern</translation>
    </message>
    <message>
        <source>Name of the preset:</source>
        <translation>Name der Vorgabe:</translation>
    </message>
</context>
<context>
    <name>TPreview</name>
    <message>
        <source>Making the preview…</source>
        <translation>Vorschau wird erstellt …</translation>
    </message>
    <message>
        <source>%1 × %2 pixels</source>
        <translation>%1 × %2 Pixel</translation>
    </message>
    <message>
        <source>, shown at %1 %</source>
        <translation>, angezeigt mit %1&#xa0;%</translation>
    </message>
</context>
<context>
    <name>TRunController</name>
    <message>
        <source>%1 s</source>
        <translation>%L1&#xa0;s</translation>
    </message>
    <message>
        <source>Nothing to run: every entry is made.</source>
        <translation>Nichts zu tun: Alle Einträge sind fertig.</translation>
    </message>
    <message>
        <source>Stopping…</source>
        <translation>Wird angehalten …</translation>
    </message>
    <message>
        <source>Stopped after %1</source>
        <translation>Angehalten nach %1</translation>
    </message>
    <message>
        <source>Done in %1</source>
        <translation>Fertig in %1</translation>
    </message>
    <message>
        <source>%1 restored</source>
        <translation>%1 wiederhergestellt</translation>
    </message>
    <message>
        <source>
%1 not restored</source>
        <translation>
%1 nicht wiederhergestellt</translation>
    </message>
    <message>
        <source>Files cannot be added while a run is going on.</source>
        <translation>Während eines Durchlaufs können keine Dateien hinzugefügt werden.</translation>
    </message>
    <message>
        <source>1 file passed over: not a picture Thumbwell reads</source>
        <translation>1 Datei übergangen: kein Bild, das Thumbwell liest</translation>
    </message>
    <message>
        <source>%1 files passed over: not a picture Thumbwell reads</source>
        <translation>%1 Dateien übergangen: keine Bilder, die Thumbwell liest</translation>
    </message>
    <message>
        <source>Nothing run: the Output choices are refused.</source>
        <translation>Nichts ausgeführt: die Ausgabe-Einstellungen werden abgelehnt.</translation>
    </message>
    <message>
        <source>%1 made</source>
        <translation>%1 fertig</translation>
    </message>
    <message>
        <source>%1 made (%2 entries)</source>
        <translation>%1 fertig (%2 Einträge)</translation>
    </message>
    <message>
        <source>%1 skipped</source>
        <translation>%1 übersprungen</translation>
    </message>
    <message>
        <source>%1 skipped (%2 entries)</source>
        <translation>%1 übersprungen (%2 Einträge)</translation>
    </message>
    <message>
        <source>1 failed</source>
        <translation>1 fehlgeschlagen</translation>
    </message>
    <message>
        <source>1 entry not reached</source>
        <translation>1 Eintrag nicht erreicht</translation>
    </message>
    <message>
        <source>%1 entries not reached</source>
        <translation>%1 Einträge nicht erreicht</translation>
    </message>
    <message>
        <source>%1 made earlier</source>
        <translation>%1 früher erstellt</translation>
    </message>
    <message>
        <source>%1 made earlier (%2 entries)</source>
        <translation>%1 früher erstellt (%2 Einträge)</translation>
    </message>
    <message>
        <source>%1 of them again from kept originals</source>
        <translation>davon %1 neu aus aufbewahrten Originalen</translation>
    </message>
</context>
</TS>
