<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>TEntryList</name>
    <message>
        <source>Made: replaced by its thumbnail.</source>
        <translation>Fertig: durch sein Vorschaubild ersetzt.</translation>
    </message>
</context>
<context>
    <name>TFailureList</name>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>JPEG files (*.jpg *.jpeg *.jpe *.jfif *.JPG *.JPEG *.JPE *.JFIF)</source>
        <translation>JPEG-Dateien (*.jpg *.jpeg *.jpe *.jfif *.JPG *.JPEG *.JPE *.JFIF)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Alle Dateien (*)</translation>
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
        <source>Skip all failing files</source>
        <translation>Alle Dateien mit Fehlern überspringen</translation>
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
        <source>Drop selected files (only JPEG)</source>
        <translation>Ausgewählte Dateien hierher ziehen (nur JPEG)</translation>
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
        <source>Add JPEG files</source>
        <translation>JPEG-Dateien hinzufügen</translation>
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
        <source>
%1 made
%2 skipped</source>
        <translation>
%1 fertig
%2 übersprungen</translation>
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
</context>
</TS>
