/*
 * Keeps the facet table of a solid: one entry per distinct set of polyhedron facet vertices,
 * holding its vertex list, a lookup from the vertex set to the index, and an attribute manager.
 * FacetVertexTable stores each facet as three words and keeps lists of other lengths aside by
 * index. FacetLookup sends triangle keys and keys of other sizes to separate maps.
 * SolidFacets::Impl ties these together: creation appends to both and resizes the attributes,
 * while renumbering and deletion rewrite the table and rebuild the lookup. An undo log keeps the
 * count at its start and one snapshot taken before the first rewrite, and SolidFacetsBuilder
 * forwards to Impl, reading the solid to find isolated facets.
 */
#include <openorvane/mesh/facets.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>

#include <openorvane/basic/algorithm.hpp>
#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/mesh/solid_mesh.hpp>

namespace
{
    using namespace orvane;

    // Takes the list by value and sorts the copy, so one vertex set in any order gives one key;
    // e.g. {8, 1, 4, 2} becomes {1, 2, 4, 8}.
    PolyhedronFacetVertices sorted_key( PolyhedronFacetVertices vertices )
    {
        std::sort( vertices.begin(), vertices.end() );
        return vertices;
    }

    bool has_deleted_vertex( const PolyhedronFacetVertices& vertices )
    {
        // NO_ID marks a vertex that a renumbering removed; such a facet is kept out of the lookup.
        return std::find( vertices.begin(), vertices.end(), NO_ID )
               != vertices.end();
    }

    /// Facet index by the set of the facet's vertices; only used for
    /// lookups, never iterated where an order matters.
    ///
    /// Triangles, the facets of tetrahedra, are keyed by their sorted
    /// vertices in a fixed array: a slot then takes 16 bytes instead of the
    /// 32 of a variable-length key, and the key hashes without a length.
    /// Facets of any other size go to a map with variable-length keys. Keys
    /// of different sizes never meet, as in a single map keyed by the sorted
    /// vertex lists.
    class FacetLookup
    {
    public:
        [[nodiscard]] std::optional< index_t > find(
            const PolyhedronFacetVertices& vertices ) const
        {
            // Only three-vertex keys go to triangles_ and every other length to others_, so the
            // same set is always looked up in the map it was stored in.
            if( vertices.size() == 3 )
            {
                return find_in( triangles_, sorted_triangle( vertices ) );
            }
            return find_in( others_, sorted_key( vertices ) );
        }

        /// Registers the facet under its vertices unless the key is
        /// present; returns the index under the key and whether the facet
        /// was registered.
        std::pair< index_t, bool > try_emplace(
            const PolyhedronFacetVertices& vertices, index_t facet )
        {
            if( vertices.size() == 3 )
            {
                return emplace_in( triangles_, sorted_triangle( vertices ), facet );
            }
            return emplace_in( others_, sorted_key( vertices ), facet );
        }

        /// Removes the key of the vertices when it gives `facet`.
        void erase_if_maps_to(
            const PolyhedronFacetVertices& vertices, index_t facet )
        {
            if( vertices.size() == 3 )
            {
                erase_in( triangles_, sorted_triangle( vertices ), facet );
                // Returning here keeps a triangle from also being erased in others_.
                return;
            }
            erase_in( others_, sorted_key( vertices ), facet );
        }

        void clear()
        {
            triangles_.clear();
            others_.clear();
        }

        /// Makes room for `nb_triangles` triangle keys without growing.
        void reserve_triangles( std::size_t nb_triangles )
        {
            // Only the triangle map is reserved; others_ grows as keys arrive.
            triangles_.reserve( nb_triangles );
        }

    private:
        using TriangleKey = std::array< index_t, 3 >;

        static TriangleKey sorted_triangle( const PolyhedronFacetVertices& vertices )
        {
            auto a = vertices[0];
            auto b = vertices[1];
            auto c = vertices[2];
            // Three compare-swaps sort any order: (9, 5, 2) becomes (5, 9, 2), then (5, 2, 9),
            // then (2, 5, 9).
            if( b < a )
            {
                std::swap( a, b );
            }
            if( c < b )
            {
                std::swap( b, c );
            }
            if( b < a )
            {
                std::swap( a, b );
            }
            return { a, b, c };
        }

        /// Hashes and compares the three indices as plain words: the
        /// generic array hash and equality go through a length and a
        /// memory comparison call per probe.
        struct TriangleKeyHash
        {
            std::size_t operator()( const TriangleKey& key ) const
            {
                // The first two indices share one 64-bit word and the third is hashed beside it,
                // so the key hashes as two integers.
                return absl::HashOf(
                    ( static_cast< std::uint64_t >( key[0] ) << 32 ) | key[1], key[2] );
            }
        };

        struct TriangleKeyEqual
        {
            bool operator()( const TriangleKey& lhs, const TriangleKey& rhs ) const
            {
                return lhs[0] == rhs[0] && lhs[1] == rhs[1] && lhs[2] == rhs[2];
            }
        };

        template < typename Map, typename Key >
        static std::optional< index_t > find_in( const Map& map, const Key& key )
        {
            const auto found = map.find( key );
            if( found == map.end() )
            {
                return std::nullopt;
            }
            return found->second;
        }

        template < typename Map, typename Key >
        static std::pair< index_t, bool > emplace_in(
            Map& map, Key key, index_t facet )
        {
            // When the key exists, the map keeps its facet and that older facet is returned with
            // false.
            const auto [found, inserted] = map.try_emplace( std::move( key ), facet );
            return { found->second, inserted };
        }

        template < typename Map, typename Key >
        static void erase_in( Map& map, const Key& key, index_t facet )
        {
            const auto found = map.find( key );
            // Checking the stored facet keeps a key that an earlier facet holds.
            if( found != map.end() && found->second == facet )
            {
                map.erase( found );
            }
        }

        // Keys of exactly three vertices, sorted.
        absl::flat_hash_map< TriangleKey, index_t, TriangleKeyHash, TriangleKeyEqual >
            triangles_;
        // Sorted keys of every other length.
        absl::flat_hash_map< PolyhedronFacetVertices, index_t > others_;
    };

    /// The vertices of every facet, as first registered. A facet of a
    /// tetrahedron, the only kind the solids make, takes three words: an
    /// inlined list of three would take eight. A facet of another size
    /// keeps its whole list aside, by index.
    class FacetVertexTable
    {
    public:
        [[nodiscard]] index_t size() const
        {
            // triangles_ has one slot for every facet whatever its size, so its length is the
            // facet count.
            return static_cast< index_t >( triangles_.size() );
        }

        [[nodiscard]] PolyhedronFacetVertices operator[]( index_t facet ) const
        {
            // A solid made only of tetrahedra leaves others_ empty and skips the hash lookup.
            if( !others_.empty() )
            {
                const auto found = others_.find( facet );
                if( found != others_.end() )
                {
                    return found->second;
                }
            }
            const auto& triangle = triangles_[facet];
            return { triangle[0], triangle[1], triangle[2] };
        }

        void push_back( const PolyhedronFacetVertices& vertices )
        {
            std::array< index_t, 3 > triangle{ NO_ID, NO_ID, NO_ID };
            // Copies at most three vertices and pads with NO_ID, so even a two-vertex facet
            // occupies one slot.
            std::copy_n( vertices.begin(), std::min< std::size_t >( vertices.size(), 3 ),
                triangle.begin() );
            if( vertices.size() != 3 )
            {
                // Keyed by size() before push_back, which is the index this facet is about to
                // take; the list is then returned in full by operator[].
                others_.emplace( size(), vertices );
            }
            triangles_.push_back( triangle );
        }

        /// Replaces every vertex but NO_ID by its entry of old2new.
        void renumber_vertices( const std::vector< index_t >& old2new )
        {
            const auto renumber = [&old2new]( index_t& vertex ) {
                if( vertex != NO_ID )
                {
                    // vertex must be below old2new.size(); an old2new entry of NO_ID turns the
                    // vertex into NO_ID, which has_deleted_vertex then detects.
                    vertex = old2new[vertex];
                }
            };
            for( auto& triangle : triangles_ )
            {
                std::for_each( triangle.begin(), triangle.end(), renumber );
            }
            for( auto& entry : others_ )
            {
                std::for_each( entry.second.begin(), entry.second.end(), renumber );
            }
        }

        /// Removes the flagged facets, keeping the others in their order.
        void delete_flagged( const std::vector< bool >& to_delete )
        {
            delete_vector_elements( to_delete, triangles_ );
            if( others_.empty() )
            {
                return;
            }
            // others_ keys are old facet indices, so each kept list moves to its new index; with
            // flags {false, true, false, false}, the list under 3 moves to 2.
            const auto old2new = detail::mapping_after_deletion( to_delete );
            absl::flat_hash_map< index_t, PolyhedronFacetVertices > kept;
            for( auto& [facet, vertices] : others_ )
            {
                if( old2new[facet] != NO_ID )
                {
                    kept.emplace( old2new[facet], std::move( vertices ) );
                }
            }
            others_ = std::move( kept );
        }

        /// Keeps the first `nb_facets` facets.
        void truncate( index_t nb_facets )
        {
            // Removes facets from nb_facets on; entries of others_ at or above it belong to
            // removed facets.
            triangles_.erase( triangles_.begin() + nb_facets, triangles_.end() );
            absl::erase_if( others_, [nb_facets]( const auto& entry ) {
                return entry.first >= nb_facets;
            } );
        }

    private:
        std::vector< std::array< index_t, 3 > > triangles_;
        absl::flat_hash_map< index_t, PolyhedronFacetVertices > others_;
    };
} // namespace

namespace orvane
{
    template < index_t dimension >
    class SolidFacets< dimension >::Impl
    {
    public:
        index_t nb_facets() const
        {
            return static_cast< index_t >( facet_vertices_.size() );
        }

        PolyhedronFacetVertices facet_vertices( index_t facet_id ) const
        {
            // Returns a copy, so it stays valid through later edits of the table.
            return facet_vertices_[facet_id];
        }

        std::optional< index_t > facet_from_vertices(
            const PolyhedronFacetVertices& vertices ) const
        {
            return ids_.find( vertices );
        }

        index_t find_or_create( PolyhedronFacetVertices vertices )
        {
            // nb_facets() is the index a new facet takes; for a known vertex set the lookup gives
            // back the older index and nothing is appended.
            const auto [facet, inserted] = ids_.try_emplace( vertices, nb_facets() );
            if( inserted )
            {
                facet_vertices_.push_back( vertices );
                // Attributes are resized at each creation, so they keep one entry per facet.
                attributes_.resize( nb_facets() );
            }
            return facet;
        }

        void update_vertices( const OldToNew& old2new )
        {
            save_all_before_change();
            facet_vertices_.renumber_vertices( old2new );
            // The keys changed with the vertices, so the lookup is built again from the renumbered
            // table.
            rebuild_ids();
        }

        OldToNew delete_facets( const std::vector< bool >& to_delete )
        {
            // Throws before any change when the flags do not match the facets.
            ORVANE_EXCEPTION( to_delete.size() == nb_facets(),
                "[SolidFacets::delete_facets] The number of flags (",
                to_delete.size(), ") differs from the number of facets (",
                nb_facets(), ")" );
            auto old2new = detail::mapping_after_deletion( to_delete );
            // Unlike the mapping, the snapshot is taken even when no flag is set.
            save_all_before_change();
            facet_vertices_.delete_flagged( to_delete );
            attributes_.delete_elements( to_delete );
            // Indices shifted with the compaction, so every lookup value is rebuilt.
            rebuild_ids();
            return old2new;
        }

        void copy( const Impl& other )
        {
            // The snapshot comes first so that a running undo log can return to the table before
            // the copy.
            save_all_before_change();
            facet_vertices_ = other.facet_vertices_;
            ids_ = other.ids_;
            attributes_.copy( other.attributes_ );
        }

        void restore( const Impl& other )
        {
            save_all_before_change();
            facet_vertices_ = other.facet_vertices_;
            ids_ = other.ids_;
            attributes_.restore( other.attributes_ );
        }

        AttributeManager& attributes()
        {
            return attributes_;
        }

        void start_undo_log()
        {
            // emplace replaces any running log, dropping its count and snapshot.
            undo_log_.emplace();
            undo_log_->nb_facets = nb_facets();
            attributes_.start_undo_log();
        }

        /// Facets are only appended between renumberings: undoing removes
        /// the facets appended since the start from the lookup and the
        /// table, after bringing back the table a renumbering replaced.
        void undo_changes()
        {
            if( !undo_log_ )
            {
                return;
            }
            // A rewrite happened during the log: bring back the table saved before the first one,
            // then drop the facets appended since the start.
            if( undo_log_->all )
            {
                facet_vertices_ = std::move( undo_log_->all->first );
                ids_ = std::move( undo_log_->all->second );
                undo_log_->all.reset();
            }
            // Runs from the last facet down; with 4 facets at the start and 6 now it visits facets
            // 5 and 4.
            for( auto facet = nb_facets(); facet > undo_log_->nb_facets; facet-- )
            {
                // Erases only keys that still name the facet, so an earlier facet with the same
                // vertex set keeps its entry.
                ids_.erase_if_maps_to( facet_vertices_[facet - 1], facet - 1 );
            }
            // Cuts both containers back to the count at the log's start.
            facet_vertices_.truncate( undo_log_->nb_facets );
            attributes_.undo_changes();
        }

        void stop_undo_log()
        {
            // Drops the count and snapshot; later edits can no longer be undone.
            undo_log_.reset();
            attributes_.stop_undo_log();
        }

    private:
        /// Keeps the table before an edit that renumbers or replaces it.
        void save_all_before_change()
        {
            // Only the first rewrite of a log is saved, since that copy is the state undo_changes
            // must reach; with no log running nothing is copied.
            if( undo_log_ && !undo_log_->all )
            {
                undo_log_->all.emplace( facet_vertices_, ids_ );
            }
        }

        /// Registers every facet whose vertices all still exist under its
        /// sorted vertices; the first facet wins a duplicated key.
        void rebuild_ids()
        {
            ids_.clear();
            // Each facet is at most one triangle key, so the facet count bounds the room the
            // triangle map needs.
            ids_.reserve_triangles( facet_vertices_.size() );
            for( index_t f = 0; f < nb_facets(); f++ )
            {
                const auto vertices = facet_vertices_[f];
                if( !has_deleted_vertex( vertices ) )
                {
                    // try_emplace leaves the first facet under a key that a renumbering made
                    // shared.
                    ids_.try_emplace( vertices, f );
                }
            }
        }

    private:
        FacetVertexTable facet_vertices_;
        FacetLookup ids_;
        AttributeManager attributes_;

        /// The number of facets when the undo log started, and the table
        /// kept before an edit that renumbered it.
        struct UndoLog
        {
            index_t nb_facets{ 0 };
            std::optional< std::pair< FacetVertexTable, FacetLookup > >
                all;
        };
        std::optional< UndoLog > undo_log_;
    };

    template < index_t dimension >
    SolidFacets< dimension >::SolidFacets() : impl_( std::make_unique< Impl >() )
    {
    }

    template < index_t dimension >
    SolidFacets< dimension >::SolidFacets( const SolidMesh< dimension >& solid )
        : SolidFacets()
    {
        // Visits every polyhedron facet in order; a facet shared by two polyhedra, in whatever
        // vertex order, gets the one index its first visit created.
        for( index_t p = 0; p < solid.nb_polyhedra(); p++ )
        {
            for( local_index_t f = 0; f < solid.nb_polyhedron_facets( p ); f++ )
            {
                impl_->find_or_create( solid.polyhedron_facet_vertices( { p, f } ) );
            }
        }
    }

    // The moved-from table receives a fresh empty Impl, so it stays usable with no facets.
    template < index_t dimension >
    SolidFacets< dimension >::SolidFacets( SolidFacets&& other ) noexcept
        : impl_( std::exchange( other.impl_, std::make_unique< Impl >() ) )
    {
    }

    template < index_t dimension >
    SolidFacets< dimension >& SolidFacets< dimension >::operator=(
        SolidFacets&& other ) noexcept
    {
        // A self-move still keeps its Impl: exchange hands the old pointer back before it is
        // assigned to impl_.
        impl_ = std::exchange( other.impl_, std::make_unique< Impl >() );
        return *this;
    }

    template < index_t dimension >
    SolidFacets< dimension >::~SolidFacets() = default;

    template < index_t dimension >
    index_t SolidFacets< dimension >::nb_facets() const
    {
        return impl_->nb_facets();
    }

    template < index_t dimension >
    PolyhedronFacetVertices SolidFacets< dimension >::facet_vertices(
        index_t facet_id ) const
    {
        return impl_->facet_vertices( facet_id );
    }

    template < index_t dimension >
    std::optional< index_t > SolidFacets< dimension >::facet_from_vertices(
        const PolyhedronFacetVertices& vertices ) const
    {
        return impl_->facet_from_vertices( vertices );
    }

    template < index_t dimension >
    bool SolidFacets< dimension >::is_facet_isolated(
        index_t facet_id, const SolidMesh< dimension >& solid ) const
    {
        // facet_id must be below nb_facets().
        const auto& vertices = facet_vertices( facet_id );
        // A facet with a deleted vertex counts as isolated without asking the solid.
        if( has_deleted_vertex( vertices ) )
        {
            return true;
        }
        // Otherwise the facet is isolated when no polyhedron of the solid has a facet with these
        // vertices.
        return !solid.polyhedron_facet_from_vertices( vertices ).has_value();
    }

    template < index_t dimension >
    AttributeManager& SolidFacets< dimension >::facet_attribute_manager() const
    {
        // A const table still hands out a mutable manager, so attribute values can change without
        // a builder.
        return impl_->attributes();
    }

    template < index_t dimension >
    SolidFacetsBuilder< dimension >::SolidFacetsBuilder(
        SolidFacets< dimension >& facets, const SolidMesh< dimension >& solid )
        : facets_( facets ), solid_( solid )
    {
    }

    template < index_t dimension >
    index_t SolidFacetsBuilder< dimension >::find_or_create_facet(
        PolyhedronFacetVertices vertices )
    {
        return facets_.impl_->find_or_create( std::move( vertices ) );
    }

    template < index_t dimension >
    void SolidFacetsBuilder< dimension >::update_facet_vertices(
        const std::vector< index_t >& old2new )
    {
        facets_.impl_->update_vertices( old2new );
    }

    template < index_t dimension >
    std::vector< index_t > SolidFacetsBuilder< dimension >::delete_facets(
        const std::vector< bool >& to_delete )
    {
        return facets_.impl_->delete_facets( to_delete );
    }

    template < index_t dimension >
    std::vector< index_t > SolidFacetsBuilder< dimension >::delete_isolated_facets()
    {
        // One pass over every polyhedron facet, so the cost does not depend
        // on how the polyhedra are connected.
        std::vector< bool > to_delete( facets_.nb_facets(), true );
        for( index_t p = 0; p < solid_.nb_polyhedra(); p++ )
        {
            for( local_index_t f = 0; f < solid_.nb_polyhedron_facets( p ); f++ )
            {
                // An unregistered polyhedron facet is skipped; facets still flagged, including
                // every facet with a NO_ID vertex since the lookup leaves those out, are deleted.
                if( const auto facet = facets_.facet_from_vertices(
                        solid_.polyhedron_facet_vertices( { p, f } ) ) )
                {
                    to_delete[facet.value()] = false;
                }
            }
        }
        return delete_facets( to_delete );
    }

    template < index_t dimension >
    void SolidFacetsBuilder< dimension >::copy( const SolidFacets< dimension >& other )
    {
        facets_.impl_->copy( *other.impl_ );
    }

    template < index_t dimension >
    void SolidFacetsBuilder< dimension >::restore(
        const SolidFacets< dimension >& other )
    {
        facets_.impl_->restore( *other.impl_ );
    }

    template < index_t dimension >
    void SolidFacetsBuilder< dimension >::start_undo_log()
    {
        facets_.impl_->start_undo_log();
    }

    template < index_t dimension >
    void SolidFacetsBuilder< dimension >::undo_changes()
    {
        facets_.impl_->undo_changes();
    }

    template < index_t dimension >
    void SolidFacetsBuilder< dimension >::stop_undo_log()
    {
        facets_.impl_->stop_undo_log();
    }

    // Explicit instantiations for dimension 3, the only dimension this file provides.
    template class SolidFacets< 3 >;
    template class SolidFacetsBuilder< 3 >;
} // namespace orvane
