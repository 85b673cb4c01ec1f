-- A headless Ardour session with the plug-in, run by ardour7-lua (tests/linux-hosts/ardour.sh).
--   MORVELLE_SESSION  the session's folder; its name is the folder's last part
--   MORVELLE_STEP     "create": a new session, values set through Ardour, renders; saved,
--                     closed and opened again, renders compared
--                     "fixture": a new session saved at once, its renders written beside it
--                     "reopen": a session saved by "fixture" opened, renders compared with
--                     the ones written then
--                     "announcing": what Ardour's control of a parameter shows of the
--                     values that the smallest announcing plug-in (announcing.lv2) holds
--                     "damaged-vst3", "damaged-lv2": two instances with values set and one
--                     at its defaults, saved; one value in the saved state of one of the
--                     two changed; opened again, it must play at its defaults and the
--                     others as they were
-- Each track is [test signal] -> [plug-in]; a render is Ardour's own bounce of the
-- track's first second. Prints "FAIL ..." lines and exits non-zero on any failure.

local folder = assert (os.getenv ("MORVELLE_SESSION"))
local step = assert (os.getenv ("MORVELLE_STEP"))
local name = folder:match ("([^/]+)$")
local lv2Uri = "https://morvelle.audio/plugins/analog-console"
local frames = 12000 -- a quarter of a second: the fixture carries the signal as an audio file

local failures = 0
local function check (ok, what)
	if not ok then
		failures = failures + 1
		io.stderr:write ("FAIL " .. what .. "\n")
	end
end
local function say (...) io.stderr:write (table.concat ({...}, " ") .. "\n") end

-- The values set through Ardour, in each parameter's own units (LV2) and as the
-- normalised values a VST3 host sends.
local values = {
	{ id = "channel", value = 17, normalised = 17 / 35 },
	{ id = "drive", value = 6.5, normalised = 6.5 / 12 },
	{ id = "type", value = 3, normalised = 3 / 4 },
	{ id = "output", value = -9, normalised = 27 / 36 },
	{ id = "oversample", value = 2, normalised = 2 / 4 },
	{ id = "mix", value = 40, normalised = 40 / 100 },
}

local tracks = {
	{ name = "dry" },
	{ name = "lv2", type = ARDOUR.PluginType.LV2, plugin = lv2Uri },
	{ name = "lv2-set", type = ARDOUR.PluginType.LV2, plugin = lv2Uri, set = true },
	{ name = "vst3", type = ARDOUR.PluginType.VST3, plugin = "Morvelle Analog Console" },
	{ name = "vst3-set", type = ARDOUR.PluginType.VST3, plugin = "Morvelle Analog Console", set = true },
}

local announcingUri = "https://morvelle.audio/tests/announcing"
if step == "announcing" then
	tracks = { { name = "dry" }, { name = "announcing", type = ARDOUR.PluginType.LV2, plugin = announcingUri } }
end

local damagedFormat = step:match ("^damaged%-(%w+)$")
if damagedFormat then
	local vst3 = damagedFormat == "vst3"
	local pluginType, plugin = vst3 and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2, vst3 and "Morvelle Analog Console" or lv2Uri
	tracks = { { name = "dry" } }
	for _, suffix in ipairs ({ "", "-set", "-damaged" }) do
		tracks[#tracks + 1] = { name = damagedFormat .. suffix, type = pluginType, plugin = plugin, set = suffix ~= "" }
	end
end

-- The fixture session holds the LV2 tracks only: LV2 sessions are the ones whose
-- plug-in changed since.
if step ~= "create" and not damagedFormat then
	local kept = {}
	for _, track in ipairs (tracks) do
		if track.type ~= ARDOUR.PluginType.VST3 then kept[#kept + 1] = track end
	end
	tracks = kept
end

AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:set_sample_rate (48000)
AudioEngine:start (false)

-- The LV2 parameters as Ardour's controls ("property-<URI>"), by what follows `prefix`
-- in their URIs (by default the plug-in's URI and ":", leaving the parameter ID).
local function propertyControls (processor, prefix)
	local pattern = "^property%-" .. (prefix or lv2Uri .. ":"):gsub ("%p", "%%%0") .. "(.+)$"
	local controls = {}
	local automatable = processor:to_automatable ()
	for parameter in automatable:all_automatable_params ():iter () do
		local control = automatable:automation_control (parameter, false)
		local id = control:name ():match (pattern)
		if id then controls[id] = control end
	end
	return controls
end

-- The VST3 parameters as Ardour's parameter indices, by name.
local function vst3Indices (processor)
	local indices = {}
	local plugin = processor:to_insert ():plugin (0)
	for i = 0, plugin:parameter_count () - 1 do
		local _, descriptor = plugin:get_parameter_descriptor (i, ARDOUR.ParameterDescriptor ())
		indices[descriptor[2].label:lower ()] = i
	end
	return indices
end

local function setValues (track, processor)
	if track.type == ARDOUR.PluginType.LV2 then
		local controls = propertyControls (processor)
		for _, v in ipairs (values) do
			check (controls[v.id] ~= nil, track.name .. ": no control for " .. v.id)
			if controls[v.id] then controls[v.id]:set_value (v.value, PBD.GroupControlDisposition.NoGroup) end
		end
	else
		local indices = vst3Indices (processor)
		for _, v in ipairs (values) do
			check (indices[v.id] ~= nil, track.name .. ": no parameter " .. v.id)
			if indices[v.id] then ARDOUR.LuaAPI.set_processor_param (processor, indices[v.id], v.normalised) end
		end
	end
end

local function firstProcessor (route)
	local processor = route:nth_plugin (0)
	return (processor and not processor:isnil ()) and processor or nil
end

-- The track's first second through its processors, as Ardour bounces it.
local function samplesOf (region)
	local readable = region:to_audioregion ():to_readable ()
	local memory = ARDOUR.DSP.DspShm (frames)
	local channels = {}
	for c = 0, 1 do
		readable:read (memory:to_float (0), 0, frames, c)
		local samples = memory:to_float (0):array ()
		channels[c + 1] = {}
		for i = 1, frames do channels[c + 1][i] = samples[i] end
	end
	return channels
end

local function render (track)
	local route = Session:route_by_name (track.name):to_track ()
	return samplesOf (route:bounce_range (0, frames, ARDOUR.InterThreadInfo (), route:main_outs (), false, ""))
end

local function largestDifference (a, b)
	local largest = 0
	for c = 1, 2 do
		for i = 1, frames do largest = math.max (largest, math.abs (a[c][i] - b[c][i])) end
	end
	return largest
end

local function writeRender (channels, path)
	local file = assert (io.open (path, "wb"))
	for i = 1, frames do file:write (string.pack ("<ff", channels[1][i], channels[2][i])) end
	file:close ()
end

local function readRender (path)
	local file = assert (io.open (path, "rb"))
	local bytes = file:read ("a")
	file:close ()
	local channels = { {}, {} }
	for i = 1, frames do
		channels[1][i], channels[2][i] = string.unpack ("<ff", bytes, 8 * (i - 1) + 1)
	end
	return channels
end

-- Every track but "dry" plays the dry track's render as a region, so the plug-ins see
-- the same signal in every session and only silence while the transport stands.
local function buildSession ()
	local created = {}
	for _, track in ipairs (tracks) do
		local list = Session:new_audio_track (2, 2, nil, 1, track.name, ARDOUR.PresentationInfo.max_order,
		                                      ARDOUR.TrackMode.Normal, false, false)
		local route = list:front ()
		route:input ():disconnect_all (nil)
		if track.name == "dry" then
			local signal = ARDOUR.LuaAPI.new_plugin (Session, "Morvelle test signal", ARDOUR.PluginType.Lua, "")
			assert (not signal:isnil (), "the test signal script is missing")
			route:add_processor_by_index (signal, 0, nil, true)
		else
			local plugin = ARDOUR.LuaAPI.new_plugin (Session, track.plugin, track.type, "")
			check (not plugin:isnil (), track.name .. ": Ardour does not find the plug-in")
			if not plugin:isnil () then
				route:add_processor_by_index (plugin, 0, nil, true)
				if track.set then setValues (track, plugin) end
			end
		end
		created[track.name] = route
	end

	local dry = created["dry"]:to_track ()
	local region = dry:bounce_range (0, frames, ARDOUR.InterThreadInfo (), dry:main_outs (), false, "signal")
	for _, track in ipairs (tracks) do
		if track.name ~= "dry" then
			created[track.name]:to_track ():playlist ():add_region (region, Temporal.timepos_t (0), 1, false, 0, 0, false)
		end
	end
	return samplesOf (region)
end

local function renderAll ()
	-- Ardour runs the plug-ins while the transport stands too: let their ramps settle.
	ARDOUR.LuaAPI.usleep (1000000)
	local renders = {}
	for _, track in ipairs (tracks) do
		if track.plugin then renders[track.name] = render (track) end
	end
	return renders
end

local function compareRenders (renders, expected, what)
	for _, track in ipairs (tracks) do
		if expected[track.name] then
			local difference = largestDifference (renders[track.name], expected[track.name])
			check (difference == 0, string.format ("%s: %s differs by %g", track.name, what, difference))
		end
	end
end

local function reportControls (when)
	local processor = firstProcessor (Session:route_by_name ("lv2-set"))
	if not processor then return end
	local controls = propertyControls (processor)
	local readings = {}
	for _, v in ipairs (values) do
		readings[#readings + 1] = string.format ("%s=%g (set %g)", v.id, controls[v.id]:get_value (), v.value)
	end
	say ("Ardour's property controls " .. when .. ": " .. table.concat (readings, ", "))
end

local function create ()
	Session = create_session (folder, name, 48000)
	assert (Session, "cannot create a session in " .. folder)
end

-- Renders read from the files "fixture" wrote, for the tracks with values set.
local function writtenRenders ()
	local renders = {}
	for _, track in ipairs (tracks) do
		if track.set then renders[track.name] = readRender (folder .. "/" .. track.name .. ".render") end
	end
	return renders
end

local function open ()
	Session = load_session (folder, name)
	assert (Session, "cannot open the session in " .. folder)
end

local function save ()
	Session:save_state ("", false, false, false, false, false)
end

local function readFile (path)
	local file = assert (io.open (path, "rb"))
	local bytes = file:read ("a")
	file:close ()
	return bytes
end

local function writeFile (path, bytes)
	local file = assert (io.open (path, "wb"))
	file:write (bytes)
	file:close ()
end

local base64Digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"

local function fromBase64 (text)
	text = text:gsub ("[^%w%+/]", "")
	local bytes = {}
	for i = 1, #text, 4 do
		local group = text:sub (i, i + 3)
		local n = 0
		for j = 1, 4 do
			n = n * 64 + (j <= #group and base64Digits:find (group:sub (j, j), 1, true) - 1 or 0)
		end
		bytes[#bytes + 1] = string.pack (">I3", n):sub (1, #group - 1)
	end
	return table.concat (bytes)
end

local function toBase64 (bytes)
	local text = {}
	for i = 1, #bytes, 3 do
		local group = bytes:sub (i, i + 2)
		local n = string.unpack (">I3", group .. string.rep ("\0", 3 - #group))
		local digits = ""
		for shift = 18, 0, -6 do
			local d = (n >> shift) & 63
			digits = digits .. base64Digits:sub (d + 1, d + 1)
		end
		text[#text + 1] = digits:sub (1, #group + 1) .. string.rep ("=", 3 - #group)
	end
	return table.concat (text)
end

-- The saved session's text from the opening tag of processor `id` to its end.
local function processorSpan (xml, id)
	local first = assert (xml:find ('<Processor id="' .. id .. '"', 1, true), "no processor " .. id .. " in the session")
	local last = assert (xml:find ("</Processor>", first, true))
	return first, last
end

-- Damages the saved state of processor `id` in the closed session, changing one value.
local damage = {}

-- Ardour keeps a VST3 instance's state as base64 in <chunk>: a preset file ("VST3", the
-- class ID, the offset of its chunk list) whose "Comp" entry locates the component
-- state. That ends in the wrapper's trailer: ..., the private block's size (little-endian
-- uint64), "JUCEPrivateData". A size of 2^31 sends an unguarded restore far outside it.
function damage.vst3 (id)
	local path = folder .. "/" .. name .. ".ardour"
	local xml = readFile (path)
	local first, last = processorSpan (xml, id)
	local tagStart, tagEnd = xml:find ("<chunk>.-</chunk>", first)
	assert (tagStart and tagEnd < last, "no <chunk> in processor " .. id)
	local text = xml:sub (tagStart + #"<chunk>", tagEnd - #"</chunk>")
	local chunk = fromBase64 (text)
	assert (toBase64 (chunk) == text, "the chunk does not read back as Ardour wrote it")

	local magic, _, _, listOffset = string.unpack ("<c4 i4 c32 i8", chunk)
	assert (magic == "VST3", "the chunk is not a VST3 preset")
	local list, entries = string.unpack ("<c4 i4", chunk, listOffset + 1)
	assert (list == "List", "no chunk list")
	local componentSize, componentEnd
	for i = 0, entries - 1 do
		local entry, offset, size = string.unpack ("<c4 i8 i8", chunk, listOffset + 9 + 20 * i)
		if entry == "Comp" then componentSize, componentEnd = size, offset + size end
	end
	assert (componentEnd, "no component state in the chunk")
	local trailer = "JUCEPrivateData"
	local sizeAt = componentEnd - #trailer - 8
	assert (chunk:sub (componentEnd - #trailer + 1, componentEnd) == trailer, "the component state has no trailer")
	local privateSize = string.unpack ("<i8", chunk, sizeAt + 1)
	assert (privateSize > 0 and privateSize < componentSize, "the trailer's size is " .. privateSize)

	chunk = chunk:sub (1, sizeAt) .. string.pack ("<i8", 1 << 31) .. chunk:sub (sizeAt + 9)
	writeFile (path, xml:sub (1, tagStart + #"<chunk>" - 1) .. toBase64 (chunk) .. xml:sub (tagEnd - #"</chunk>" + 1))
end

-- Ardour keeps an LV2 instance's state in plugins/<id>/<state-dir>/state.ttl; the
-- plug-in's StateString is its block as a size, ".", and the data in JUCE's base64. A
-- negative size makes an unguarded restore ask for an impossible allocation.
function damage.lv2 (id)
	local xml = readFile (folder .. "/" .. name .. ".ardour")
	local first, last = processorSpan (xml, id)
	local at, _, stateDir = xml:find ('state%-dir="([^"]+)"', first)
	assert (at and at < last, "no state-dir in processor " .. id)
	local path = string.format ("%s/plugins/%s/%s/state.ttl", folder, id, stateDir)
	local property = "<" .. lv2Uri .. ':StateString> "'
	local turtle, count = readFile (path):gsub (property:gsub ("%p", "%%%0") .. '[^"]*"',
	                                            function () return property .. '-5.AAAA"' end)
	assert (count == 1, string.format ("%d StateString properties in %s", count, path))
	writeFile (path, turtle)
end

if step == "create" then
	create ()
	local signal = buildSession ()
	local first = renderAll ()

	check (largestDifference (first["lv2"], signal) > 1e-3, "lv2: the plug-in leaves the sound as it was")
	check (largestDifference (first["lv2-set"], first["lv2"]) > 1e-3, "lv2-set: the values set through Ardour are not heard")
	check (largestDifference (first["vst3-set"], first["vst3"]) > 1e-3, "vst3-set: the values set through Ardour are not heard")
	check (largestDifference (first["vst3"], signal) > 1e-3, "vst3: the plug-in leaves the sound as it was")
	reportControls ("after setting")

	save ()
	close_session ()
	open ()
	compareRenders (renderAll (), first, "the render after saving and reopening")
	reportControls ("after reopening")
	close_session ()
elseif step == "fixture" then
	create ()
	buildSession ()
	save ()
	local copy = assert (os.getenv ("MORVELLE_FIXTURE"))
	os.execute (string.format ("cp -r '%s' '%s' && rm -rf '%s/peaks'", folder, copy, copy))
	local renders = renderAll ()
	for _, track in ipairs (tracks) do
		if track.set then writeRender (renders[track.name], copy .. "/" .. track.name .. ".render") end
	end
	close_session ()
elseif step == "reopen" then
	open ()
	compareRenders (renderAll (), writtenRenders (), "the render of the session saved by an earlier build")
	reportControls ("after opening the earlier build's session")
	close_session ()
elseif step == "announcing" then
	-- The plug-in starts at 0.25 (its description says 0.5), scales its input by its value
	-- and announces the value as patch:Set with an atom:Float in every run.
	create ()
	local signal = buildSession ()
	local function control ()
		local processor = firstProcessor (Session:route_by_name ("announcing"))
		return assert (propertyControls (processor, announcingUri .. "#")["level"], "no control for the level")
	end
	local function heard ()
		local out = renderAll ()["announcing"]
		return out[1][100] / signal[1][100]
	end
	local function near (a, b) return math.abs (a - b) < 1e-6 end

	local held = heard ()
	check (near (held, 0.25), string.format ("the plug-in holds %g, not 0.25", held))
	say (string.format ("Ardour's control of the announcing plug-in, which holds and announces %g: %g", held, control ():get_value ()))

	control ():set_value (0.75, PBD.GroupControlDisposition.NoGroup)
	held = heard ()
	check (near (held, 0.75), string.format ("set to 0.75 through Ardour, the plug-in holds %g", held))
	say (string.format ("after setting 0.75 through it: the plug-in holds %g, the control reads %g", held, control ():get_value ()))

	save ()
	close_session ()
	open ()
	held = heard ()
	check (near (held, 0.75), string.format ("after reopening, the plug-in holds %g, not 0.75", held))
	say (string.format ("after reopening: the plug-in holds and announces %g, the control reads %g", held, control ():get_value ()))
	close_session ()
elseif damagedFormat then
	create ()
	buildSession ()
	local first = renderAll ()
	local defaults, set = damagedFormat, damagedFormat .. "-set"
	check (largestDifference (first[set], first[defaults]) > 1e-3, set .. ": the values set through Ardour are not heard")
	local damaged = firstProcessor (Session:route_by_name (damagedFormat .. "-damaged"))
	local id = damaged:to_stateful ():id ():to_s ()
	save ()
	close_session ()

	damage[damagedFormat] (id)
	say ("after damaging the saved state of " .. damagedFormat .. "-damaged (processor " .. id .. "): opening the session")
	open ()
	compareRenders (renderAll (), { [defaults] = first[defaults], [set] = first[set], [damagedFormat .. "-damaged"] = first[defaults] },
	                "the render after reopening with one instance's state damaged (the damaged one against the defaults)")
	close_session ()
else
	error ("unknown step " .. step)
end

say (failures == 0 and "ardour session: all checks passed" or string.format ("ardour session: %d checks failed", failures))
os.exit (failures == 0 and 0 or 1)
